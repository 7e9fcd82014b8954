// The sequence pattern operations that ask the host: the instruction count,
// and the parser at the plug-in's own rule level.
#include <algorithm>
#include <cstdint>

#include "rules/plugin_rule_level.h"
#include "rules/rule_messages.h"
#include "rules/sequence_lines.h"
#include "rules/sequence_patterns.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {

std::uint64_t count_instructions_up_to(ea_t start, ea_t end, std::uint64_t limit) {
  std::uint64_t count = 0;
  // The limit is tested first, so a limit of 0 reads no flags and the walk ends at the last
  // instruction wanted. Items that are not code are stepped over without being counted.
  for (ea_t a = start; count < limit && a < end && a != BADADDR; a = next_item(a, end)) {
    if (is_code(item_flags(a))) ++count;
  }
  return count;
}

std::uint64_t count_instructions(ea_t start, ea_t end) {
  return count_instructions_up_to(start, end, UINT64_MAX);
}

std::uint64_t database_instructions_up_to(std::uint64_t limit) {
  const AddressRange range = database_range();
  return count_instructions_up_to(range.start, range.end, limit);
}

TokenClass classify_token(std::string_view token) {
  const auto count = gap_token_count(token);
  if (!count) return {0, TokenKind::NotGap};
  // Counting as far as the token's own count is enough to compare the two: for a count of 5 the
  // walk stops at 5 instructions, while a database of 3 gives 3, which is less than 5.
  return classify_token_with_total(token, database_instructions_up_to(*count));
}

void merge_adjacent_gaps(std::vector<std::string>& tokens) {
  const std::uint64_t bound = add_gap_counts(0, tokens);
  const bool any_gap = std::any_of(tokens.begin(), tokens.end(),
                                   [](const std::string& t) { return gap_token_count(t).has_value(); });
  if (any_gap) merge_adjacent_gaps_with_total(tokens, database_instructions_up_to(bound));
}

void parse_sequence_patterns(std::string text, PatternList& list) {
  SequenceLines found = find_sequence_lines(text, rule_level);
  std::uint64_t bound = 0;
  // One total serves all the lines, so its bound has to take in the gap counts of every line, not
  // just of the line that first asks for it.
  for (const auto& tokens : found.lines) bound = add_gap_counts(bound, tokens);
  // The text and the lines' places are needed no more; the tokens move
  // into the records.
  const std::size_t line_count = found.lines.size();
  text = std::string();
  found.starts = std::vector<std::size_t>();
  accept_sequence_lines(
      std::move(found.lines), rule_level, [bound] { return database_instructions_up_to(bound); }, list,
      [](const std::string& message) { host_message("%s", message.c_str()); });
  // Comes after the rejections. line_count was saved before the lines were given away, and it is
  // also the index of the first line not read: with 3 lines held, the message names FSP (3).
  if (found.truncated) host_message("%s", rule_message(RuleMessage::TooManyOverlapping, line_count).c_str());
}

}  // namespace glimra
