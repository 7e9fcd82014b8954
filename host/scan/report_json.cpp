#include "host/scan/report_json.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/kernel/item_search.h"
#include "host/scan/result_json.h"
#include "host/scan/rule_facts.h"
#include "rules/highlight_rules.h"

namespace glimra_host::scan {

namespace {

// A report action of a rule: its list of all hits (action 2) or of those
// whose first two operands differ (action 4), in the stretch after the
// section-th header.
struct Slot {
  std::size_t rule = 0;
  bool different = false;
  std::size_t section = 0;
  const AddressBlock* block = nullptr;  // none: the report printed no list
};

// Gives each report action the block it printed. Within a stretch the
// blocks come in the order of the actions, and every rule of one mnemonic
// has the same hits, so a block goes to the next action of its mnemonic;
// only the list after a header may be empty while a later action 2 of the
// same mnemonic is not: it printed a block of its own when the stretch holds
// more blocks of that mnemonic than the later actions 2.
std::vector<const AddressBlock*> match_blocks(const glimra::PatternList& rules, const RunReport& report,
                                              std::vector<Slot>& slots) {
  std::size_t section = 0;
  for (std::size_t k = 0; k < rules.size(); ++k)
    for (std::string_view action : rules.actions(k)) {
      const int code = glimra::rule_action_code(action);
      if (code == 4) ++section;
      if (code == 2 || code == 4) slots.push_back({k, code == 4, section, nullptr});
    }
  std::vector<const AddressBlock*> unmatched;
  std::size_t b = 0, s = 0;
  const auto& blocks = report.blocks;
  while (b < blocks.size() || s < slots.size()) {
    const std::size_t here = b < blocks.size() ? blocks[b].section : SIZE_MAX;
    const std::size_t slot_section = s < slots.size() ? slots[s].section : SIZE_MAX;
    if (slot_section < here) {  // a stretch whose actions have no more blocks
      ++s;
      continue;
    }
    if (here < slot_section) {  // a block past the actions of its stretch
      unmatched.push_back(&blocks[b++]);
      continue;
    }
    Slot& slot = slots[s++];
    const std::string_view mnemonic = rules.mnemonic(slot.rule);
    if (blocks[b].name != mnemonic) continue;
    if (slot.different) {
      std::size_t printed = 0, later = 0;
      for (std::size_t i = b; i < blocks.size() && blocks[i].section == here; ++i)
        printed += blocks[i].name == mnemonic ? 1 : 0;
      for (std::size_t i = s; i < slots.size() && slots[i].section == here; ++i)
        later += rules.mnemonic(slots[i].rule) == mnemonic ? 1 : 0;
      if (printed <= later) continue;
    }
    slot.block = &blocks[b++];
  }
  return unmatched;
}

// The run's colour changes at instructions, counted by the instruction's
// mnemonic and the colour it was left in, so that each rule without a list
// finds its count at once however many rules there are.
class ColourChangeCounts {
 public:
  ColourChangeCounts(const RunRecord& run, const Database& db) {
    // A run may change the colours of millions of items: their items are
    // looked up side by side rather than in a search each.
    const std::span<const Item> items(db.items.data(), db.items.size());
    std::vector<std::uint64_t> addresses;
    addresses.reserve(run.colour_changes.size());
    for (const ColourChange& change : run.colour_changes) addresses.push_back(change.address);
    std::vector<std::size_t> after(addresses.size());
    first_items_at_or_after(items, addresses, after);
    for (std::size_t i = 0; i < addresses.size(); ++i) {
      // The item that holds the address: the first at or after it, or the
      // one before that.
      std::size_t index = after[i];
      if (index == items.size() || items[index].start != addresses[i]) {
        if (index == 0 || addresses[i] - items[index - 1].start >= items[index - 1].size) continue;
        --index;
      }
      if (items[index].kind == ItemKind::Code)
        ++counts_[{item_mnemonic(db, index), run.colour_changes[i].colour}];
    }
  }

  // The changes at instructions of the rule's mnemonic that leave them as
  // its actions do: in its colour (actions 1, 3) or without one (action 0).
  std::uint64_t of(const glimra::PatternList& rules, std::size_t k) const {
    bool colours = false, uncolours = false;
    for (std::string_view action : rules.actions(k)) {
      colours |= glimra::rule_action_code(action) == 1 || glimra::rule_action_code(action) == 3;
      uncolours |= glimra::rule_action_code(action) == 0;
    }
    std::uint64_t count = 0;
    if (colours) count += find(rules.mnemonic(k), glimra::rule_colour(rules.colour(k)));
    if (uncolours) count += find(rules.mnemonic(k), no_colour);
    return count;
  }

 private:
  using Key = std::pair<std::string_view, std::uint32_t>;
  struct KeyHash {
    std::size_t operator()(const Key& key) const {
      return std::hash<std::string_view>()(key.first) * 31 + key.second;
    }
  };
  std::uint64_t find(std::string_view mnemonic, std::uint32_t colour) const {
    auto at = counts_.find({mnemonic, colour});
    return at == counts_.end() ? 0 : at->second;
  }
  std::unordered_map<Key, std::uint64_t, KeyHash> counts_;
};

void put_list(JsonWriter& out, const char* count_key, const char* hits_key, const AddressBlock* block,
              FunctionTable& functions) {
  out.key(count_key);
  out.number(block ? block->count : 0);
  out.key(hits_key);
  static const std::vector<std::uint64_t> none;
  functions.write_hits(out, block ? block->addresses : none);
}

}  // namespace

void write_highlight(JsonWriter& out, const glimra::PatternList& rules, const RunReport& report,
                     const RunRecord& run, const Database& db, FunctionTable& functions) {
  std::vector<Slot> slots;
  const std::vector<const AddressBlock*> unmatched = match_blocks(rules, report, slots);
  // Counted only for a rule that lists nothing, the first time one asks.
  std::optional<ColourChangeCounts> colour_changes;
  out.begin_array();
  std::size_t s = 0;
  for (std::size_t k = 0; k < rules.size(); ++k) {
    out.begin_object();
    out.key("mnemonic");
    out.string(rules.mnemonic(k));
    out.key("colour");
    out.string(hex_colour(glimra::rule_colour(rules.colour(k))));
    out.key("actions");
    out.begin_array();
    for (std::string_view action : rules.actions(k)) {
      if (glimra::rule_action_code(action) >= 0) out.number(glimra::rule_action_code(action));
      else out.string(action);
    }
    out.end_array();
    const AddressBlock* all = nullptr;
    const AddressBlock* different = nullptr;
    bool lists_all = false, lists_different = false;
    // A rule that repeats an action prints the same list again.
    for (; s < slots.size() && slots[s].rule == k; ++s) {
      if (slots[s].different) {
        lists_different = true;
        if (!different) different = slots[s].block;
      } else {
        lists_all = true;
        if (!all) all = slots[s].block;
      }
    }
    if (lists_all) put_list(out, "count", "hits", all, functions);
    if (lists_different) put_list(out, "different_count", "different_hits", different, functions);
    if (!lists_all && !lists_different) {
      if (!colour_changes) colour_changes.emplace(run, db);
      out.key("colour_changes");
      out.number(colour_changes->of(rules, k));
    }
    out.end_object();
  }
  for (const AddressBlock* block : unmatched) {
    out.begin_object();
    out.key("mnemonic");
    out.string(block->name);
    out.key("colour");
    out.null();
    out.key("actions");
    out.null();
    if (block->different_operands) put_list(out, "different_count", "different_hits", block, functions);
    else put_list(out, "count", "hits", block, functions);
    out.end_object();
  }
  out.end_array();
}

void write_sequences(JsonWriter& out, const std::vector<std::vector<std::string>>& patterns,
                     const RunReport& report, FunctionTable& functions) {
  out.begin_array();
  for (const auto& block : report.blocks) {
    out.begin_object();
    // The pattern's position in the list, printed with "%d".
    std::optional<std::size_t> index;
    if (!block.name.empty() && block.name.find_first_not_of("0123456789") == std::string::npos &&
        block.name.size() < 10)
      index = std::stoull(block.name);
    out.key("index");
    if (index) out.number(*index);
    else out.string(block.name);
    out.key("tokens");
    if (index && *index < patterns.size()) {
      out.begin_array();
      for (const std::string& token : patterns[*index]) out.string(token);
      out.end_array();
    } else {
      out.null();
    }
    out.key("count");
    out.number(block.count);
    out.key("matches");
    functions.write_hits(out, block.addresses);
    out.end_object();
  }
  out.end_array();
}

void write_statistics(JsonWriter& out, const MnemonicTable& table) {
  out.begin_object();
  out.key("distinct");
  out.number(table.distinct);
  out.key("total");
  out.number(table.total);
  out.key("rows");
  out.begin_array();
  for (const auto& row : table.rows) {
    out.begin_object();
    out.key("mnemonic");
    out.string(row.mnemonic);
    out.key("count");
    out.number(row.count);
    out.key("percentage");
    out.string(row.percentage);
    out.end_object();
  }
  out.end_array();
  out.end_object();
}

}  // namespace glimra_host::scan
