/*
 * Ties each code to its stable id, severity and one-line summary, and turns the scanners' skip
 * reasons into codes. One static table is the source of the first three: code_info searches it and
 * hands back a reference to the row, from which make_finding takes the severity. skip_code works
 * apart from the table, but a code it returns needs a row there, or a later code_info call aborts.
 * A new code therefore touches the enum and the table, and a new skip reason also the switch.
 */
#include "host/check/finding_codes.h"

#include <cstdlib>

namespace glimra_check {

namespace {

// The severity that make_finding copies comes from this column, not from the first letter of the
// id, so a row has to use E with an "E..." id and W with a "W..." id.
constexpr Severity E = Severity::Error;
constexpr Severity W = Severity::Warning;

}  // namespace

// Built on the first call and kept until the program ends, so references to its rows stay valid
// after the call returns.
const std::vector<CodeInfo>& finding_codes() {
  // The numbers are the codes' identity: append, never renumber.
  static const std::vector<CodeInfo> table = {
      {Code::MarkerMissing, "E001", E, "no line begins with a section marker"},
      {Code::MarkerNotFirst, "E002", E, "a section marker is not the first thing on its line"},
      {Code::MarkersReversed, "E003", E, "the first END marker comes before the first BEGIN marker"},
      {Code::SequenceTruncated, "E004", E, "more sequence patterns than the plug-in reads"},
      {Code::KeywordCase, "E005", E, "the keyword INST or INSTS is not written in capitals"},
      {Code::LegacyIndent, "E006", E, "legacy level: not exactly one blank before the keyword"},
      {Code::NoEquals, "E007", E, "no \"=\" after the keyword"},
      {Code::LegacyKeywordSpacing, "E008", E,
       "legacy level: not exactly one blank between the keyword and \"=\""},
      {Code::NoOpen, "E009", E, "no \"[\" after \"=\""},
      {Code::LegacyEqualsSpacing, "E010", E, "legacy level: not exactly one blank between \"=\" and \"[\""},
      {Code::MnemonicLineBreak, "E011", E, "a carriage return in the mnemonic"},
      {Code::EmptyMnemonic, "E012", E, "the mnemonic is empty"},
      {Code::MnemonicTooLong, "E013", E, "the mnemonic has more than 32 characters"},
      {Code::MnemonicUnended, "E014", E, "no \":$:\" within 33 characters after \"[\""},
      {Code::NoMnemonicSeparator, "E015", E, "the line ends before the \":$:\" after the mnemonic"},
      {Code::BadColour, "E016", E, "the colour is not six hexadecimal digits"},
      {Code::NoActionSeparator, "E017", E, "no \":$\" after the colour"},
      {Code::NoActions, "E018", E, "no action code after \":$\""},
      {Code::NoActionCode, "E019", E, "a \":\" not followed by an action code"},
      {Code::ActionOutOfRange, "E020", E, "an action code outside 0 to 4"},
      {Code::TooManyActions, "E021", E, "more than five action codes"},
      {Code::ActionTooLong, "E022", E, "an action code of more than one digit"},
      {Code::NoSemicolon, "E023", E, "no \";\" after the closing \"]\""},
      {Code::NoClose, "E024", E, "the highlight rule is not closed by \"];\""},
      {Code::FirstUnitBlank, "E025", E, "a blank between \"[\" and the first \":$:\""},
      {Code::NoFirstUnit, "E026", E, "no \":$:\" right after \"[\""},
      {Code::EmptyUnit, "E027", E, "an empty unit in a token list"},
      {Code::LongUnit, "E028", E, "a unit of more than 256 characters"},
      {Code::Unclosed, "E029", E, "the token list is never closed by \"];\""},
      {Code::OneUnit, "E030", E, "a token list of one unit"},
      {Code::GapTooLarge, "E031", E, "a gap larger than the database's instruction total"},
      {Code::OnlyGaps, "E032", E, "a sequence pattern of gap tokens only"},
      {Code::LayoutOther, "E033", E, "the line does not fit the rule layout"},
      {Code::OutsideMarkers, "W001", W, "a rule outside the section markers"},
      {Code::NotInDatabase, "W002", W, "a mnemonic or token that never occurs in the database"},
      {Code::NotDecoderSpelling, "W003", W, "a mnemonic in objdump's spelling or not in lower case"},
      {Code::RepeatedMnemonic, "W004", W, "the same mnemonic in several highlight rules"},
      {Code::BlankEdge, "W005", W, "a mnemonic or token with blanks at its ends"},
      {Code::Legacy32, "W006", W, "legacy level: a mnemonic or token of 32 characters never matches"},
      {Code::ActionsUndo, "W007", W, "action 0 after a colouring action leaves no colour"},
      {Code::TokenCut, "W008", W, "a token of more than 32 characters is cut"},
      {Code::GapAsMnemonic, "W009", W, "a gap written so that it reads as a mnemonic"},
      {Code::ListRunsOn, "W010", W, "a token list without \"];\" on its line runs on"},
  };
  return table;
}

const CodeInfo& code_info(Code code) {
  // Compares the code field instead of using the enum value as an index, so a lookup does not
  // depend on the order of the rows. BadColour, for example, is found in the sixteenth row as E016
  // with severity Error.
  for (const CodeInfo& info : finding_codes())
    if (info.code == code) return info;
  // A reference cannot stand for "not found", so a code without a row stops the program here
  // instead of giving a finding the wrong severity.
  std::abort();  // every code has its row
}

Code skip_code(glimra::SkipReason reason) {
  using glimra::SkipReason;
  // No default: a new reason of the scanners must be given its code here.
  switch (reason) {
    // The one reason whose code has a different name; the other cases pair equal names, in the
    // order of the codes up to E032.
    case SkipReason::NoKeyword: return Code::KeywordCase;
    case SkipReason::LegacyIndent: return Code::LegacyIndent;
    case SkipReason::NoEquals: return Code::NoEquals;
    case SkipReason::LegacyKeywordSpacing: return Code::LegacyKeywordSpacing;
    case SkipReason::NoOpen: return Code::NoOpen;
    case SkipReason::LegacyEqualsSpacing: return Code::LegacyEqualsSpacing;
    case SkipReason::MnemonicLineBreak: return Code::MnemonicLineBreak;
    case SkipReason::EmptyMnemonic: return Code::EmptyMnemonic;
    case SkipReason::MnemonicTooLong: return Code::MnemonicTooLong;
    case SkipReason::MnemonicUnended: return Code::MnemonicUnended;
    case SkipReason::NoMnemonicSeparator: return Code::NoMnemonicSeparator;
    case SkipReason::BadColour: return Code::BadColour;
    case SkipReason::NoActionSeparator: return Code::NoActionSeparator;
    case SkipReason::NoActions: return Code::NoActions;
    case SkipReason::NoActionCode: return Code::NoActionCode;
    case SkipReason::ActionOutOfRange: return Code::ActionOutOfRange;
    case SkipReason::TooManyActions: return Code::TooManyActions;
    case SkipReason::ActionTooLong: return Code::ActionTooLong;
    case SkipReason::NoSemicolon: return Code::NoSemicolon;
    case SkipReason::NoClose: return Code::NoClose;
    // From here on the codes concern the token lists of sequence patterns, E025 to E032.
    case SkipReason::FirstUnitBlank: return Code::FirstUnitBlank;
    case SkipReason::NoFirstUnit: return Code::NoFirstUnit;
    case SkipReason::EmptyUnit: return Code::EmptyUnit;
    case SkipReason::LongUnit: return Code::LongUnit;
    case SkipReason::Unclosed: return Code::Unclosed;
    case SkipReason::OneUnit: return Code::OneUnit;
    case SkipReason::GapTooLarge: return Code::GapTooLarge;
    case SkipReason::OnlyGaps: return Code::OnlyGaps;
  }
  // Taken by a value that has no case above, such as a reason added to the scanners but not yet
  // here; it then shows as the general E033.
  return Code::LayoutOther;
}

}  // namespace glimra_check
