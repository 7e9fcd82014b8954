#include "tools/mnemonic_statistics.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "rules/plugin_rule_level.h"
#include "shell/host_binding/host_calls.h"
#include "shell/host_binding/item_walk.h"
#include "shell/host_binding/text_ids.h"

namespace glimra {

void count_mnemonics(MnemonicCounts& counts, ea_t start, ea_t end) {
  // Counting by text id and building the ordered map once at the end keeps
  // a walk over millions of items at one cheap lookup per instruction.
  TextIds ids;
  std::vector<std::uint64_t> seen;
  const WalkEnd rule = rule_level == RuleLevel::Current ? WalkEnd::Below : WalkEnd::AtMost;
  MnemonicReader reader;
  walk_items(start, end, rule, [&](ea_t item) {
    if (!is_code(item_flags(item))) return;
    const std::uint32_t id = ids.intern_padded(reader.read(item));
    if (id == seen.size()) seen.push_back(0);
    ++seen[id];
  });
  for (std::uint32_t id = 0; id < seen.size(); ++id) counts[ids.text(id)] += seen[id];
}

void rank_mnemonics(const MnemonicCounts& counts, MnemonicTable& table) {
  std::vector<std::pair<std::string, std::uint64_t>> pairs(counts.begin(), counts.end());
  // Ascending by count alone, equal counts kept in key order; read backwards
  // that gives descending counts, equal counts in descending byte order.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& a, const auto& b) { return a.second < b.second; });
  table.mnemonics.reserve(table.mnemonics.size() + pairs.size());
  table.counts.reserve(table.counts.size() + pairs.size());
  for (auto it = pairs.rbegin(); it != pairs.rend(); ++it) {
    table.mnemonics.push_back(std::move(it->first));
    table.counts.push_back(it->second);
  }
}

void print_mnemonic_table(const MnemonicTable& table) {
  std::uint64_t total = 0;
  for (std::uint64_t count : table.counts) total += count;
  host_message(" [Mnemonic]%-26s [Frequency]%-5s [Percentage]\n", " ", " ");
  host_message(" ----------%-26s -----------%-5s ------------\n", " ", " ");
  host_message(" T: %-33lu T: %-13llu T: 100%%\n", static_cast<unsigned long>(table.mnemonics.size()),
               static_cast<unsigned long long>(total));
  host_message(" ----------%-26s -----------%-5s ------------\n", " ", " ");
  for (std::size_t i = 0; i < table.mnemonics.size(); ++i) {
    const std::uint64_t count = table.counts[i];
    // The share is computed in double precision and then rounded to single
    // precision: 23 of 31 prints 74.1936, where the double would give 74.1935.
    const float percentage =
        static_cast<float>(static_cast<double>(count) * 100.0 / static_cast<double>(total));
    host_message(" %-36s %-16llu %-.4f\n", table.mnemonics[i].c_str(), static_cast<unsigned long long>(count),
                 static_cast<double>(percentage));
  }
}

void run_mnemonic_statistics(ea_t start, ea_t end) {
  MnemonicCounts counts;
  count_mnemonics(counts, start, end);
  MnemonicTable table;
  rank_mnemonics(counts, table);
  print_mnemonic_table(table);
}

}  // namespace glimra
