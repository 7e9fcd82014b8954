#include "host/check/database_facts.h"

#include <cstring>
#include <unordered_set>

#include "host/binary/binary_loader.h"
#include "host/listing/listing_reader.h"
#include "host/program/database_input.h"

namespace glimra_check {

bool open_check_database(const std::string& path, glimra_host::Database& db, std::string& error) {
  // Opened and read once, as DATABASE of a run: a pipe or a device is read
  // as a stream up to its limit.
  glimra_host::DatabaseInput input;
  if (!glimra_host::open_database_input(path, input, error)) return false;
  const std::string& magic = input.magic;
  const bool elf = magic.size() >= 4 && std::memcmp(magic.data(),
                                                    "\x7f"
                                                    "ELF",
                                                    4) == 0;
  const bool pe = magic.size() >= 2 && std::memcmp(magic.data(), "MZ", 2) == 0;
  if (!elf && !pe) {
    if (input.fd >= 0) return glimra_host::load_listing_descriptor(input.fd, path, db, error);
    const auto& bytes = *input.stream;
    std::string_view text("", 0);
    if (!bytes.empty()) text = {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    return glimra_host::load_listing_text(text, path, db, error);
  }
  glimra_host::BinaryOptions options;
  if (input.fd >= 0) return glimra_host::load_binary_descriptor(input.fd, path, options, db, error);
  return glimra_host::load_binary_bytes(input.stream, path, options, db, error);
}

DatabaseFacts database_facts(const glimra_host::Database& db) {
  DatabaseFacts facts;
  std::unordered_set<std::string_view> seen;
  for (const auto& item : db.items) {
    if (item.kind != glimra_host::ItemKind::Code) continue;
    if (item.start >= db.low && item.start < db.end) ++facts.instruction_total;
    std::string_view text = glimra_host::item_text(db, item);
    text = text.substr(0, text.find('\0'));
    if (seen.insert(text).second) facts.mnemonics.emplace_back(text);
  }
  return facts;
}

}  // namespace glimra_check
