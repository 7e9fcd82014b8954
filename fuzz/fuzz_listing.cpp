// Fuzzes the listing reader. A listing it refuses must give one message line
// that names a line of the input; a listing it accepts must make a
// well-formed database, which written in the canonical form reads back to
// the same database and writes out to the same text again.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/database_checks.h"
#include "host/kernel/database.h"
#include "host/listing/listing_reader.h"
#include "host/listing/listing_writer.h"

namespace {

using glimra_host::Database;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "listing: %s\n", what);
    std::abort();
  }
}

std::size_t line_count(std::string_view text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n';
  return lines;
}

bool same_database(const Database& a, const Database& b) {
  if (a.bits != b.bits || a.low != b.low || a.end != b.end || a.entry != b.entry ||
      a.functions.size() != b.functions.size() || a.items.size() != b.items.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.functions.size(); ++i) {
    const auto& f = a.functions[i];
    const auto& g = b.functions[i];
    if (f.start != g.start || f.end != g.end || f.name != g.name) return false;
  }
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    const auto& x = a.items[i];
    const auto& y = b.items[i];
    if (x.start != y.start || x.size != y.size || x.kind != y.kind || x.colour != y.colour ||
        glimra_host::item_text(a, x) != glimra_host::item_text(b, y) ||
        glimra_host::item_operands(a, i) != glimra_host::item_operands(b, i)) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Database db;
  glimra_host::ListingError error;
  if (!glimra_host::read_listing(text, db, error)) {
    check(!error.message.empty(), "refused without a message");
    check(error.message.find('\n') == std::string::npos, "message of more than one line");
    check(error.line <= line_count(text), "message names a line past the end");
    return 0;
  }
  glimra_fuzz::check_database_shape(db, "listing");

  std::string saved;
  std::string why;
  if (!glimra_host::listing_text(db, saved, why)) {
    // Operands that end in a carriage return cannot be written so that they
    // read back; the writer must say so rather than write something else.
    check(why.find("cannot be written in a listing") != std::string::npos,
          "the writer refused a database it should write");
    return 0;
  }
  Database again;
  check(glimra_host::read_listing(saved, again, error), "the canonical text does not read back");
  check(same_database(db, again), "the canonical text reads back to another database");
  std::string saved_again;
  check(glimra_host::listing_text(again, saved_again, why) && saved_again == saved,
        "the canonical text is not a fixed point");
  return 0;
}
