#include "host/scan/rule_facts.h"

#include <cstdint>
#include <optional>

#include "host/check/rule_text_file.h"
#include "rules/highlight_rules.h"
#include "rules/sequence_acceptance.h"
#include "rules/sequence_lines.h"

namespace glimra_host::scan {

namespace {

// The host's answers that the plug-in's walks ask (host.md), on the items
// of db: next_head and prev_head; none stands for the no-address value.
std::optional<std::uint64_t> next_head(const Database& db, std::uint64_t ea, std::uint64_t limit) {
  if (ea == UINT64_MAX) return std::nullopt;
  const std::size_t i = first_item_at_or_after(db, ea + 1);
  if (i < db.items.size() && db.items[i].start < limit) return db.items[i].start;
  return std::nullopt;
}

std::optional<std::uint64_t> prev_head(const Database& db, std::uint64_t ea, std::uint64_t limit) {
  const std::size_t i = first_item_at_or_after(db, ea);
  if (i > 0 && db.items[i - 1].start >= limit) return db.items[i - 1].start;
  return std::nullopt;
}

// The legacy level's mnemonic call fills a buffer of 32 bytes.
constexpr std::size_t legacy_mnemonic_limit = 31;

}  // namespace

glimra::RuleLevel rule_level_of(int interface_level) {
  return interface_level == 7 ? glimra::RuleLevel::Current : glimra::RuleLevel::Legacy;
}

RuleFacts read_rule_facts(const std::string& plugins_dir, glimra::RuleLevel level, const Database& db) {
  RuleFacts facts;
  std::string text, error;
  if (!glimra_check::read_rule_file(plugins_dir + "/Glimra.kvt", text, error)) return facts;
  glimra::parse_highlight_lines(text, level, facts.highlight);
  glimra::SequenceLines found = glimra::find_sequence_lines(text, level);
  text = std::string();
  glimra::judge_sequence_lines(
      found.lines, level,
      [&db] {
        // The plug-in counts the whole database's instructions.
        std::uint64_t total = 0;
        for (const auto& item : db.items)
          total += item.kind == ItemKind::Code && item.start >= db.low && item.start < db.end ? 1 : 0;
        return total;
      },
      facts.sequences, [](const glimra::SequenceRejection&) {});
  return facts;
}

std::vector<std::string> selection_tokens(const Database& db, const SelectedRange& selection,
                                          glimra::RuleLevel level) {
  // The plug-in's walk (shell/host_binding/item_walk.h): from
  // prev_head(next_head(start, end), start) along next_head, while below
  // the end (current level) or at most the end (legacy level).
  const std::uint64_t no_address = db.bits == 32 ? UINT32_MAX : UINT64_MAX;
  const std::uint64_t start = selection.start, end = selection.end;
  auto first = prev_head(db, next_head(db, start, end).value_or(no_address), start);
  std::vector<std::string> tokens;
  for (auto item = first;
       item && *item != no_address && (level == glimra::RuleLevel::Current ? *item < end : *item <= end);
       item = next_head(db, *item, end)) {
    const std::size_t index = first_item_at_or_after(db, *item);
    if (db.items[index].kind != ItemKind::Code) continue;
    std::string_view text = item_mnemonic(db, index);
    if (level == glimra::RuleLevel::Legacy) text = text.substr(0, legacy_mnemonic_limit);
    tokens.emplace_back(text);
  }
  return tokens;
}

std::string_view item_mnemonic(const Database& db, std::size_t index) {
  std::string_view text = item_text(db, db.items[index]);
  return text.substr(0, text.find('\0'));
}

}  // namespace glimra_host::scan
