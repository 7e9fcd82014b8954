#include "sequence/sequence_core.h"

#include <algorithm>

namespace glimra {

ScopeIndex index_scope(const ScopeItems& items) {
  const auto size = static_cast<Position>(items.mnemonics.size());
  ScopeIndex index;
  index.instructions_from.assign(std::size_t{size} + 1, 0);
  index.next_instruction.assign(size, size);
  Position next = size;
  for (Position i = size; i-- > 0;) {
    const bool instruction = items.mnemonics[i] != not_instruction;
    index.instructions_from[i] = index.instructions_from[i + 1] + (instruction ? 1u : 0u);
    index.next_instruction[i] = next;
    if (instruction) next = i;
  }
  // Positions grouped by mnemonic id (a counting sort), so that a pattern is
  // tried only where its first mnemonic occurs.
  MnemonicId largest = 0;
  for (MnemonicId id : items.mnemonics) largest = std::max(largest, id);
  index.occurrence_start.assign(static_cast<std::size_t>(largest) + 2, 0);
  for (MnemonicId id : items.mnemonics) ++index.occurrence_start[id + 1];
  for (std::size_t k = 1; k < index.occurrence_start.size(); ++k) {
    index.occurrence_start[k] += index.occurrence_start[k - 1];
  }
  index.occurrences.resize(size);
  std::vector<Position> fill(index.occurrence_start.begin(), index.occurrence_start.end() - 1);
  for (Position i = 0; i < size; ++i) index.occurrences[fill[items.mnemonics[i]]++] = i;
  return index;
}

namespace {

struct Attempt {
  bool matched = false;
  std::size_t final_position = 0;  // == size when the walk has no item left
};

// One attempt at position cur, step by step as the walk over the host's
// items would go; `none` stands for the host's no-address answer.
Attempt attempt_at(const ScopeItems& items, const ScopeIndex& index,
                   const std::vector<MatchToken>& tokens, std::size_t cur) {
  const std::size_t none = items.mnemonics.size();
  std::size_t p = cur;
  for (std::size_t k = 0; k < tokens.size(); ++k) {
    const MatchToken& token = tokens[k];
    const bool last = k + 1 == tokens.size();
    if (token.gap) {
      const std::uint64_t n = token.count;
      const std::uint64_t remaining = p == none ? 0 : index.instructions_from[p];
      if (n > remaining) return {};
      // From here p < none, and n <= none - p since there are at least n
      // instructions in [p, none).
      if (!last) {
        // Step n items onward; each step must find a next item.
        if (n > none - 1 - p) return {};
        p += static_cast<std::size_t>(n);
        continue;
      }
      // A trailing gap: the n items from p on must all be instructions.
      const std::size_t after = p + static_cast<std::size_t>(n);
      if (index.instructions_from[p] - index.instructions_from[after] != n) return {};
      // The walk ends on the item before the gap (prev_head within the
      // scope). Position 0 never lies after cur, so whether an item starts
      // there cannot change where the search goes on.
      return {true, p == 0 ? none : p - 1};
    }
    if (p == none || token.mnemonic < first_mnemonic_id || items.mnemonics[p] != token.mnemonic) {
      return {};
    }
    if (last) return {true, p};
    p = index.next_instruction[p];
  }
  return {};  // no tokens
}

// The start positions worth an attempt, ascending: an attempt passes its
// leading gaps by exactly their counts in items and then needs its first
// mnemonic, so it can only succeed at an occurrence of that mnemonic less the
// leading gaps. Every position when the pattern has no mnemonic token.
template <class Try>
void for_each_candidate(const ScopeItems& items, const ScopeIndex& index,
                        const std::vector<MatchToken>& tokens, Try&& attempt) {
  const std::size_t size = items.mnemonics.size();
  std::size_t lead = 0;  // the leading gaps' items, while they fit the scope
  bool fits = true;
  for (const MatchToken& token : tokens) {
    if (!token.gap) {
      const MnemonicId id = token.mnemonic;
      if (!fits || id < first_mnemonic_id || id + std::size_t{1} >= index.occurrence_start.size()) {
        return;
      }
      for (std::size_t k = index.occurrence_start[id]; k < index.occurrence_start[id + 1]; ++k) {
        const std::size_t at = index.occurrences[k];
        if (at >= lead) attempt(at - lead);
      }
      return;
    }
    if (token.count >= size - lead) {
      fits = false;  // the first mnemonic would lie beyond the scope
    } else {
      lead += static_cast<std::size_t>(token.count);
    }
  }
  for (std::size_t cur = 0; cur < size; ++cur) attempt(cur);
}

}  // namespace

std::vector<std::size_t> match_sequence(const ScopeItems& items, const ScopeIndex& index,
                                        const std::vector<MatchToken>& tokens) {
  std::vector<std::size_t> starts;
  const std::size_t size = items.mnemonics.size();
  if (tokens.empty()) return starts;
  // The literal search tries every position in turn; after a match it goes
  // on after the later of the match's start and its final walk position.
  std::size_t next_allowed = 0;
  for_each_candidate(items, index, tokens, [&](std::size_t cur) {
    if (cur < next_allowed) return;
    const Attempt attempt = attempt_at(items, index, tokens, cur);
    if (!attempt.matched) return;
    starts.push_back(cur);
    const std::size_t final_position = attempt.final_position;
    next_allowed = (final_position != size && final_position > cur ? final_position : cur) + 1;
  });
  return starts;
}

}  // namespace glimra
