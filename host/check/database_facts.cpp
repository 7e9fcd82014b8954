#include "host/check/database_facts.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "host/binary/binary_loader.h"
#include "host/listing/listing_reader.h"

namespace glimra_check {

bool open_check_database(const std::string& path, glimra_host::Database& db, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  char magic[4] = {};
  const std::size_t n = std::fread(magic, 1, sizeof magic, file);
  std::fclose(file);
  const bool elf = n >= 4 && std::memcmp(magic,
                                         "\x7f"
                                         "ELF",
                                         4) == 0;
  const bool pe = n >= 2 && std::memcmp(magic, "MZ", 2) == 0;
  if (!elf && !pe) return glimra_host::load_listing_file(path, db, error);
  glimra_host::BinaryOptions options;
  return glimra_host::load_binary_database(path, options, db, error);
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
