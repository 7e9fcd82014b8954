/*
 * Opens an input, picks a loader by its first bytes and by whether --raw was given, and fills db
 * from it. load_input chooses among four loaders: listing or binary, each from a descriptor or
 * from bytes in memory. The input lives until open_database returns, so it is still there when
 * inspect gets it.
 */
#include "host/program/database_opener.h"

#include <string_view>

#include "host/kernel/database_format.h"
#include "host/listing/listing_reader.h"
#include "host/program/database_input.h"

namespace glimra_host {

namespace {

bool load_input(const DatabaseInput& input, const std::string& path, const BinaryOptions& options,
                Database& db, std::string& error) {
  if (database_format(input.magic, options.raw_arch.has_value()) != DatabaseFormat::Listing) {
    if (input.fd >= 0) return load_binary_descriptor(input.fd, path, options, db, error);
    return load_binary_bytes(input.stream, path, options, db, error);
  }
  if (input.fd >= 0) return load_listing_descriptor(input.fd, path, db, error);
  const auto& bytes = *input.stream;
  // An empty stream has no data pointer; the reader needs one all the same.
  std::string_view text("", 0);
  if (!bytes.empty()) text = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
  return load_listing_text(text, path, db, error);
}

}  // namespace

bool open_database(const std::string& path, const BinaryOptions& options, Database& db, std::string& error) {
  return open_database(path, options, db, error, nullptr);
}

bool open_database(const std::string& path, const BinaryOptions& options, Database& db, std::string& error,
                   const InputInspector& inspect) {
  DatabaseInput input;
  if (!open_database_input(path, input, error)) return false;
  if (!load_input(input, path, options, db, error)) return false;
  // An empty inspect, as the shorter overload passes, counts as success; one that fails leaves db
  // already filled.
  return !inspect || inspect(input, error);
}

}  // namespace glimra_host
