/*
 * Opens a database with default options and condenses it, in one pass over its items, to the facts
 * that the rule check uses.
 */
#include "host/check/database_facts.h"

#include <unordered_set>

#include "host/program/database_opener.h"

namespace glimra_check {

bool open_check_database(const std::string& path, glimra_host::Database& db, std::string& error) {
  return glimra_host::open_database(path, glimra_host::BinaryOptions{}, db, error);
}

DatabaseFacts database_facts(const glimra_host::Database& db) {
  DatabaseFacts facts;
  std::unordered_set<std::string_view> seen;
  for (const auto& item : db.items) {
    if (item.kind != glimra_host::ItemKind::Code) continue;
    // Only code items from low up to but not including end are counted, while mnemonics are
    // gathered from code items at any address.
    if (item.start >= db.low && item.start < db.end) ++facts.instruction_total;
    std::string_view text = glimra_host::item_text(db, item);
    text = text.substr(0, text.find('\0'));
    if (seen.insert(text).second) facts.mnemonics.emplace_back(text);
  }
  return facts;
}

}  // namespace glimra_check
