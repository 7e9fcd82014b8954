// Reading back what a run code printed: address blocks (the highlight
// report's "+ MNEMONIC[N] = { ... };" and the sequence report's
// "+ INDEX[N] = { ... };"), the mnemonic frequency table, and every other
// line as a message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace glimra_host::scan {

struct AddressBlock {
  std::string name;         // the rule's mnemonic, or the pattern's index
  std::uint64_t count = 0;  // the count in the header
  std::vector<std::uint64_t> addresses;
  // The block came right after "+ [Different Operands]": the hits whose
  // first two operands differ.
  bool different_operands = false;
  // How many "+ [Different Operands]" headers came before it: the
  // highlight report prints one for every rule action that lists those
  // hits, even when the list is empty.
  std::size_t section = 0;
};

struct TableRow {
  std::string mnemonic;
  std::uint64_t count = 0;
  std::string percentage;  // as printed, e.g. "66.6667"
};

struct MnemonicTable {
  std::uint64_t distinct = 0;
  std::uint64_t total = 0;
  std::vector<TableRow> rows;
};

struct RunReport {
  std::vector<AddressBlock> blocks;
  std::size_t different_operands_headers = 0;
  std::optional<MnemonicTable> table;
  std::vector<std::string> messages;  // other non-empty lines, without the line feed
  // The plug-in stopped the command and said so ("+ NAME - run code N
  // stopped." or "... stopped: REASON."): unset when it did not, else the
  // reason ("" when none was given).
  std::optional<std::string> stopped;
};

RunReport parse_run_output(std::string_view text);

}  // namespace glimra_host::scan
