// The messages that reading the rule file prints, in one table: the plug-in
// prints them, and the rule check of glimra-host quotes them.
#pragma once

#include <cstdint>
#include <string>

namespace glimra {

enum class RuleMessage {
  FileNotOpened,        // the rule file's name
  FormatNotConformant,  // no argument
  GapTooLarge,          // the FSP line index
  OnlyGaps,             // the FSP line index
  TooManyOverlapping,   // the FSP line index where reading stopped
};

// The message's printf format, exactly as the plug-in prints it.
const char* rule_message_format(RuleMessage message);

// The message with its argument filled in: the file name for FileNotOpened,
// the line index for the FSP messages (ignored by FormatNotConformant).
std::string rule_message(RuleMessage message, std::uint64_t index = 0, const char* name = "");

// The message as the check quotes it: without its "+ " and its line feeds.
std::string quoted_rule_message(RuleMessage message, std::uint64_t index = 0);

}  // namespace glimra
