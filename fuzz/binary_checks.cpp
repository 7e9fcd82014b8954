#include "fuzz/binary_checks.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "host/binary_database.h"
#include "host/database.h"

namespace glimra_fuzz {
namespace {

// Operand texts are decoded on demand; asking for all of them on a large
// input would spend the run on the decoder alone.
constexpr std::size_t operand_items = 256;

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "binary: %s\n", what);
    std::abort();
  }
}

// A message may quote names from the file with any bytes in them; the host
// escapes control bytes when it prints the message, so it stays one line.
void check_message(const std::string& error) { check(!error.empty(), "refused without a message"); }

void check_database(const glimra_host::Database& db) {
  check(db.bits == 32 || db.bits == 64, "width neither 32 nor 64");
  check(db.low <= db.end, "range ends below its start");
  for (std::size_t i = 0; i < db.items.size(); ++i) {
    const auto& item = db.items[i];
    check(item.size > 0, "item of size 0");
    check(item.start >= db.low && item.start <= db.end && item.size <= db.end - item.start,
          "item outside the range");
    if (i > 0) {
      const auto& before = db.items[i - 1];
      check(before.start + before.size <= item.start, "items overlap or are out of order");
    }
    check(item.text < db.texts.size(), "item text out of the table");
  }
  for (std::size_t i = 0; i < db.functions.size(); ++i) {
    const auto& function = db.functions[i];
    check(function.start < function.end, "empty function");
    if (i > 0) check(db.functions[i - 1].end <= function.start, "functions overlap");
  }
  std::size_t asked = 0;
  for (std::size_t i = 0; i < db.items.size() && asked < operand_items; ++i) {
    if (db.items[i].kind != glimra_host::ItemKind::Code) continue;
    const auto operands = glimra_host::item_operands(db, i);
    check(operands.size() == glimra_host::item_operand_count(db, i), "operand count differs");
    ++asked;
  }
}

}  // namespace

void check_binary(const std::uint8_t* data, std::size_t size, ImageReader read) {
  glimra_host::BinaryImage image;
  image.file = std::make_shared<std::vector<std::uint8_t>>(data, data + size);
  std::string error;
  if (!read(image, error)) {
    check_message(error);
    return;
  }
  glimra_host::Database db;
  if (!glimra_host::build_binary_database(std::move(image), "fuzz-input", false, db, error)) {
    check_message(error);
    return;
  }
  check_database(db);
}

}  // namespace glimra_fuzz
