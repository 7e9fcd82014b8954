// Why a rule line scanner passes over a line, and where: the scanners write
// it beside what they read. The plug-in has no use for it (a line that does
// not fit is skipped without a word); the rule check of glimra-host words it
// as its finding.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimra {

enum class SkipReason : std::uint8_t {
  // The head of a rule line, shared by INST and INSTS lines. Columns count
  // bytes from the line's start (0).
  NoKeyword,             // the keyword in capitals is not where the indent ends (column)
  LegacyIndent,          // legacy level: the indent is not exactly one blank (column 0)
  NoEquals,              // current level: no "=" after the keyword and its blanks (column)
  LegacyKeywordSpacing,  // legacy level: not one blank and "=" after the keyword (its end)
  NoOpen,                // current level: no "[" after "=" and its blanks (column)
  LegacyEqualsSpacing,   // legacy level: not one blank and "[" after "=" (right after "=")

  // INST lines. The mnemonic's column is right after "[".
  MnemonicLineBreak,    // a carriage return within the mnemonic's 33 first characters (its column)
  EmptyMnemonic,        // ":$:" right after "[" (the mnemonic's column)
  MnemonicTooLong,      // more than 32 characters before the first ":$:" (the mnemonic's column)
  MnemonicUnended,      // no ":$:" within 33 characters, nor later on the line (the mnemonic's column)
  NoMnemonicSeparator,  // the line ends within 32 characters, before any ":$:" (the mnemonic's column)
  BadColour,            // not six hexadecimal digits, then ":", "]" or the end (the colour's column)
  NoActionSeparator,    // no ":$" after the six digits (column right after them)
  NoActions,            // no ":d" group after ":$" (column right after ":$")
  NoActionCode,         // a group's ":" not followed by a digit (the ":")
  ActionOutOfRange,     // a group's digit is 5 to 9 (the digit)
  TooManyActions,       // a sixth action group (its ":")
  ActionTooLong,        // a digit right after a group: a code of two digits (that digit)
  NoSemicolon,          // "]" without ";" after the action groups (column right after "]")
  NoClose,              // neither "];" nor ":" after the action groups (column)

  // INSTS lines. A unit's column is that of its ":$:", which may stand on a
  // later line: such a column lies past the end of the INSTS line's own text.
  FirstUnitBlank,  // a blank or tab right after "[" (its column)
  NoFirstUnit,     // no ":$:" right after "[" (column right after "[")
  EmptyUnit,       // a unit with no character before the next ":$:" or "];" (the unit)
  LongUnit,        // a unit of more than 256 characters (the unit)
  Unclosed,        // the list runs to the end of the text without "];" (the "[")
  OneUnit,         // the list holds one unit only (the "[")

  // Matched INSTS lines that the plug-in rejects with a message; they carry
  // the token's index in the line's token list rather than a column.
  GapTooLarge,  // a gap token above the instruction total (that token)
  OnlyGaps,     // no mnemonic token left (the line's first token, index 0)
};

// A skipped line's reason and its column.
struct LineSkip {
  SkipReason reason = SkipReason::NoKeyword;
  std::size_t column = 0;
};

}  // namespace glimra
