#include "sequence/sequence_matcher.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "rules/gap_tokens.h"
#include "rules/plugin_rule_level.h"
#include "sequence/sequence_core.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {
namespace {

// Mnemonic texts of the scope's instructions, interned as ids.
class MnemonicIds {
 public:
  MnemonicId intern(std::string text) {
    if (text.empty()) return empty_mnemonic;
    auto [it, inserted] = ids_.try_emplace(std::move(text), next_);
    if (inserted) ++next_;
    return it->second;
  }
  // unknown_mnemonic for a text no instruction of the scope has.
  MnemonicId find(const std::string& text) const {
    auto it = ids_.find(text);
    return it == ids_.end() ? unknown_mnemonic : it->second;
  }

 private:
  std::unordered_map<std::string, MnemonicId> ids_;
  MnemonicId next_ = first_mnemonic_id;
};

// Positions as the host's next_head chain gives them: `first` itself, then
// every item after it below `limit`. Each position's flags are asked once, and
// the mnemonic of each instruction in [ask_from, ask_to] right after them,
// while the host is still on that item (an instruction outside that range is
// marked as one without text). Adds the number of instructions to total.
ScopeItems walk_chain(ea_t first, ea_t limit, ea_t ask_from, ea_t ask_to, MnemonicIds& ids,
                      std::uint64_t& total) {
  ScopeItems chain;
  MnemonicReader reader;
  for (ea_t ea = first; ea != BADADDR; ea = next_item(ea, limit)) {
    MnemonicId id = not_instruction;
    if (is_code(item_flags(ea))) {
      ++total;
      // Only an instruction can match a mnemonic token, so only instructions
      // are asked for their mnemonic.
      id = ask_from <= ea && ea <= ask_to ? ids.intern(reader.read(ea)) : empty_mnemonic;
    }
    chain.addresses.push_back(ea);
    chain.mnemonics.push_back(id);
  }
  return chain;
}

ScopeItems walk_chain(ea_t first, ea_t limit, MnemonicIds& ids) {
  std::uint64_t total = 0;
  return walk_chain(first, limit, 0, BADADDR, ids, total);
}

// The part of a chain that a walk from `start` below `end` visits, for a scope
// that lies inside the chain's range: start itself (a position of the chain,
// or an address that starts no item), then the chain's items in (start, end).
ScopeItems sub_chain(ScopeItems&& chain, ea_t start, ea_t end) {
  auto& addresses = chain.addresses;
  auto first = std::lower_bound(addresses.begin(), addresses.end(),
                                static_cast<std::uint64_t>(start));
  auto last = std::lower_bound(first, addresses.end(), static_cast<std::uint64_t>(end));
  const bool start_in_chain = first != addresses.end() && *first == start;
  const auto from = static_cast<std::size_t>(first - addresses.begin());
  const auto to = static_cast<std::size_t>(last - addresses.begin());
  if (start_in_chain && from == 0 && to == addresses.size()) return std::move(chain);
  ScopeItems sub;
  if (!start_in_chain) {
    sub.addresses.push_back(start);
    sub.mnemonics.push_back(not_instruction);  // no item starts here
  }
  sub.addresses.insert(sub.addresses.end(), addresses.begin() + from, addresses.begin() + to);
  sub.mnemonics.insert(sub.mnemonics.end(), chain.mnemonics.begin() + from,
                       chain.mnemonics.begin() + to);
  return sub;
}

bool has_gap_shaped_token(const PatternList& list) {
  for (const PatternRecord& record : list) {
    for (const std::string& token : record.tokens) {
      if (gap_token_count(token)) return true;
    }
  }
  return false;
}

// The current level: the walk tries start itself, then every item after it
// below end. Gap tokens are judged against the database's instruction total,
// which is counted only when some token has the form of a gap token; that
// count walks the database, and a scope inside the database takes its items
// from the same walk.
ScopeItems collect_current_scope(const PatternList& list, ea_t start, ea_t end,
                                 MnemonicIds& ids, std::uint64_t& total) {
  total = 0;
  if (!has_gap_shaped_token(list)) return walk_chain(start, end, ids);
  const AddressRange database = database_range();
  const bool inside = database.start <= start && end <= database.end;
  ScopeItems whole;
  if (database.start < database.end) {
    // Mnemonics are asked only for the scope's items, and only when the
    // scope is taken from this walk.
    const ea_t ask_from = inside ? start : BADADDR;
    const ea_t ask_to = inside ? static_cast<ea_t>(end - 1) : 0;
    whole = walk_chain(database.start, database.end, ask_from, ask_to, ids, total);
  }
  if (inside) return sub_chain(std::move(whole), start, end);
  return walk_chain(start, end, ids);
}

// The legacy level: the walk begins at prev_head(next_head(start, end), start)
// and makes no attempt when that is no item or lies above end.
ScopeItems collect_legacy_scope(ea_t start, ea_t end, MnemonicIds& ids) {
  const ea_t first = prev_item(next_item(start, end), start);
  if (first == BADADDR || first > end) return {};
  return walk_chain(first, end, ids);
}

std::vector<MatchToken> to_match_tokens(const std::vector<std::string>& tokens,
                                        const MnemonicIds& ids, std::uint64_t total) {
  std::vector<MatchToken> out;
  out.reserve(tokens.size());
  for (const std::string& token : tokens) {
    MatchToken match;
    if constexpr (rule_level == RuleLevel::Current) {
      // A gap-shaped token outside 1..total is compared as text.
      const TokenClass kind = classify_token_with_total(token, total);
      if (kind.kind == TokenKind::GapToken) {
        match.gap = true;
        match.count = kind.count;
        out.push_back(match);
        continue;
      }
    }
    match.mnemonic = token.empty() ? unknown_mnemonic : ids.find(token);
    out.push_back(match);
  }
  return out;
}

}  // namespace

void find_sequence_matches(PatternList& list, ea_t start, ea_t end) {
  if (list.empty() || !(start < end)) return;
  MnemonicIds ids;
  std::uint64_t total = 0;
  const ScopeItems items = rule_level == RuleLevel::Current
                               ? collect_current_scope(list, start, end, ids, total)
                               : collect_legacy_scope(start, end, ids);
  if (items.addresses.empty()) return;
  const ScopeIndex index = index_scope(items);
  for (PatternRecord& record : list) {
    const std::vector<MatchToken> tokens = to_match_tokens(record.tokens, ids, total);
    for (std::size_t position : match_sequence(items, index, tokens)) {
      record.matches.push_back(items.addresses[position]);
    }
  }
}

}  // namespace glimra
