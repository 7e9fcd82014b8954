/*
 * Holds the printf formats of the rule file's messages in one table, looked up by enum value, and
 * fills in each message's argument. The quoted form is cut from the finished text, so both forms
 * share one wording.
 */
#include "rules/rule_messages.h"

#include <cstdio>
#include <iterator>

namespace glimra {
namespace {

struct Entry {
  RuleMessage message;
  const char* format;
};

constexpr Entry table[] = {
    {RuleMessage::FileNotOpened, "+ Configuration file \"%s\" could not be opened.\n"},
    {RuleMessage::FormatNotConformant, "+ Configuration file format is not conformant.\n"},
    {RuleMessage::GapTooLarge,
     "+ Number of instructions to be skipped in FSP (%llu) is greater than the total number of "
     "instructions in the program.\n\n"},
    {RuleMessage::OnlyGaps, "+ FSP (%d) contains only SKIP keywords, which is not allowed.\n\n"},
    // Glimra's own: a text built so that its INSTS lines share more tokens
    // than any rule file holds.
    {RuleMessage::TooManyOverlapping,
     "+ FSP (%d) and the lines after it were not read: the rule text holds too many overlapping "
     "patterns.\n\n"},
};

// Evaluated at compile time: entry i must hold the message whose value is i, because the lookup
// indexes the table without a search. The size test names the last enumerator, so a message added
// behind TooManyOverlapping has to take its place there.
constexpr bool in_enum_order() {
  for (std::size_t i = 0; i < std::size(table); ++i) {
    if (static_cast<std::size_t>(table[i].message) != i) return false;
  }
  return std::size(table) == static_cast<std::size_t>(RuleMessage::TooManyOverlapping) + 1;
}
static_assert(in_enum_order(), "one entry for each message, in the enum's order");

}  // namespace

const char* rule_message_format(RuleMessage message) {
  return table[static_cast<std::size_t>(message)].format;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
std::string rule_message(RuleMessage message, std::uint64_t index, const char* name) {
  const char* format = rule_message_format(message);
  // snprintf cuts the text at 255 characters; of the arguments, only a long file name can reach
  // that.
  char text[256];
  switch (message) {
    case RuleMessage::FileNotOpened: std::snprintf(text, sizeof text, format, name); break;
    case RuleMessage::FormatNotConformant: std::snprintf(text, sizeof text, "%s", format); break;
    case RuleMessage::GapTooLarge:
      // The cast matches %llu, since std::uint64_t may be a different type of the same width.
      std::snprintf(text, sizeof text, format, static_cast<unsigned long long>(index));
      break;
    case RuleMessage::OnlyGaps:
    case RuleMessage::TooManyOverlapping:
      std::snprintf(text, sizeof text, format, static_cast<int>(index));
      break;
  }
  return text;
}
#pragma GCC diagnostic pop

std::string quoted_rule_message(RuleMessage message, std::uint64_t index) {
  std::string text = rule_message(message, index);
  // rfind with position 0 tests the start alone, so a "+ " further on stays.
  if (text.rfind("+ ", 0) == 0) text.erase(0, 2);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

}  // namespace glimra
