// Mnemonic frequency statistics: how often each instruction mnemonic occurs
// in a range, printed as a table, most frequent first.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "shell/host_binding/build_config.h"

namespace glimra {

// Mnemonic text -> count. std::string compares its bytes as unsigned
// characters, so keys are in unsigned byte order and a prefix sorts first.
using MnemonicCounts = std::map<std::string, std::uint64_t>;

// Two parallel lists, in descending order of count.
struct MnemonicTable {
  std::vector<std::string> mnemonics;
  std::vector<std::uint64_t> counts;
};

// Adds the mnemonic of every instruction item that the item walk over
// [start, end) visits (below end at the current level, at most end at the
// legacy level). Asks the host for each item's flags once and for each
// instruction's mnemonic once.
void count_mnemonics(MnemonicCounts& counts, ea_t start, ea_t end);

// Appends the entries in descending order of count; equal counts come in
// descending byte order of the mnemonic, at any number of entries.
void rank_mnemonics(const MnemonicCounts& counts, MnemonicTable& table);

// Prints the four head lines (labels, dashes, totals, dashes) and one row per
// entry with its count and its share of the total.
void print_mnemonic_table(const MnemonicTable& table);

// Count, rank and print for one scope: what run codes 9, 10 and 11 do once
// their range is known.
void run_mnemonic_statistics(ea_t start, ea_t end);

}  // namespace glimra
