#include "fuzz/binary_checks.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "fuzz/database_checks.h"
#include "host/binary/binary_database.h"
#include "host/kernel/database.h"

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
  check_database_shape(db, "binary");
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
  image.file = std::make_shared<glimra_host::FileBytes>(
      std::make_shared<std::vector<std::uint8_t>>(data, data + size));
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
