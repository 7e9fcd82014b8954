// The stable codes of the rule check's findings: E001... for errors (the
// plug-in reads nothing from the line, or prints a message), W001... for
// warnings (the plug-in reads the rule, but it cannot work as written).
// A code keeps its meaning once given; a new kind of finding takes the next
// free number and a retired one leaves its number unused.
#pragma once

#include <cstdint>
#include <vector>

#include "rules/skip_reasons.h"

namespace glimra_check {

enum class Severity { Error, Warning };

enum class Code : std::uint8_t {
  // Section markers and the plug-in's own limits.
  MarkerMissing,
  MarkerNotFirst,
  MarkersReversed,
  SequenceTruncated,
  // Lines that start like a rule and give no record, by the scanners' reasons.
  KeywordCase,
  LegacyIndent,
  NoEquals,
  LegacyKeywordSpacing,
  NoOpen,
  LegacyEqualsSpacing,
  MnemonicLineBreak,
  EmptyMnemonic,
  MnemonicTooLong,
  MnemonicUnended,
  NoMnemonicSeparator,
  BadColour,
  NoActionSeparator,
  NoActions,
  NoActionCode,
  ActionOutOfRange,
  TooManyActions,
  ActionTooLong,
  NoSemicolon,
  NoClose,
  FirstUnitBlank,
  NoFirstUnit,
  EmptyUnit,
  LongUnit,
  Unclosed,
  OneUnit,
  GapTooLarge,
  OnlyGaps,
  LayoutOther,
  // Warnings.
  OutsideMarkers,
  NotInDatabase,
  NotDecoderSpelling,
  RepeatedMnemonic,
  BlankEdge,
  Legacy32,
  ActionsUndo,
  TokenCut,
  GapAsMnemonic,
  ListRunsOn,
};

struct CodeInfo {
  Code code;
  const char* id;  // "E025"
  Severity severity;
  const char* summary;  // one line, e.g. for SARIF's shortDescription
};

// Every code, errors first, each in the order of its number.
const std::vector<CodeInfo>& finding_codes();

const CodeInfo& code_info(Code code);

// The code of a line that a scanner skipped, or of a pattern the plug-in
// rejects, for the scanner's reason.
Code skip_code(glimra::SkipReason reason);

}  // namespace glimra_check
