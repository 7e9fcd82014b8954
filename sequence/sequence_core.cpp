#include "sequence/sequence_core.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace glimra {

void SequenceStream::match_arrived() {
  // An attempt that waits needs positions or instructions that had not
  // arrived when it was last tried; only new arrivals can let it go on.
  if (!active_.empty()) advance_active();
  // A new candidate is tried at once; the others wait until more arrive.
  if (!every_position_.empty()) {
    for (; matched_ < positions_; ++matched_) take_candidates(matched_);
  } else {
    // Most positions start no candidate.
    for (; matched_ < positions_; ++matched_) {
      const MnemonicId id = at(matched_).id;
      if (id < starts_.size() && starts_[id] != 0) take_candidates(matched_);
    }
  }
  if (window_.size() >= trim_at_) trim();
}

void SequenceStream::start(const std::vector<std::vector<MatchToken>>& patterns) {
  std::vector<MatchToken> tokens;
  std::vector<std::size_t> ends;
  for (const std::vector<MatchToken>& pattern : patterns) {
    tokens.insert(tokens.end(), pattern.begin(), pattern.end());
    ends.push_back(tokens.size());
  }
  start(std::move(tokens), ends);
}

void SequenceStream::start(std::vector<MatchToken> tokens, const std::vector<std::size_t>& ends) {
  started_ = true;
  tokens_ = std::move(tokens);
  patterns_.resize(ends.size());
  // Room for the patterns of each first mnemonic at once: the lists never
  // hold their old and their grown array together.
  std::vector<std::size_t> first_counts;
  for (std::size_t k = 0; k < ends.size(); ++k) {
    Pattern& pattern = patterns_[k];
    pattern.token_begin = k == 0 ? 0 : ends[k - 1];
    pattern.token_end = ends[k];
    pattern.never = pattern.token_begin == pattern.token_end;
    // An attempt passes its leading gaps by exactly their counts in items and
    // then needs its first mnemonic, so it can only succeed at an occurrence
    // of that mnemonic less the leading gaps.
    for (std::size_t t = pattern.token_begin; t < pattern.token_end; ++t) {
      const MatchToken& token = tokens_[t];
      if (!token.gap) {
        pattern.has_mnemonic = true;
        pattern.first = token.mnemonic;
        break;
      }
      const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - pattern.lead;
      pattern.lead += std::min(token.count, room);
    }
    if (pattern.never) continue;
    if (!pattern.has_mnemonic) {
      every_position_.push_back(k);
    } else if (pattern.first < first_mnemonic_id || pattern.first == unknown_mnemonic) {
      pattern.never = true;
    } else {
      if (first_counts.size() <= pattern.first) first_counts.resize(std::size_t{pattern.first} + 1, 0);
      ++first_counts[pattern.first];
    }
  }
  by_first_.resize(first_counts.size());
  starts_.resize(first_counts.size(), 0);
  for (std::size_t id = 0; id < first_counts.size(); ++id) {
    by_first_[id].reserve(first_counts[id]);
    starts_[id] = first_counts[id] != 0 ? 1 : 0;
  }
  for (std::size_t k = 0; k < patterns_.size(); ++k) {
    const Pattern& pattern = patterns_[k];
    if (!pattern.never && pattern.has_mnemonic) by_first_[pattern.first].push_back(k);
  }
  // The positions that arrived before the patterns, as if they arrived now.
  match_arrived();
  trim();
}

void SequenceStream::finish() {
  match_arrived();
  ended_ = true;
  advance_active();
}

std::uint64_t SequenceStream::instructions_before(std::uint64_t position) const {
  return position < positions_ ? at(position).instructions_before : instructions_;
}

void SequenceStream::take_candidates(std::uint64_t position) {
  auto enqueue = [&](std::size_t k, std::uint64_t cur) {
    Pattern& pattern = patterns_[k];
    if (cur < pattern.next_allowed) return;
    if (pattern.pending.empty()) {
      // No earlier candidate waits: this one is tried now, and kept only
      // when it waits for positions that have not arrived.
      const Attempt result = attempt(pattern, cur);
      if (result.outcome != Outcome::NeedMore) {
        settle(pattern, cur, result);
        return;
      }
      active_.push_back(k);
      pattern.pending.push_back(cur);
      pattern.pending.wait_for(result.need_positions, result.need_instructions);
      return;
    }
    pattern.pending.push_back(cur);
  };
  const MnemonicId id = at(position).id;
  if (id < by_first_.size()) {
    for (std::size_t k : by_first_[id]) {
      const std::uint64_t lead = patterns_[k].lead;
      if (position >= lead) enqueue(k, position - lead);
    }
  }
  for (std::size_t k : every_position_) enqueue(k, position);
}

void SequenceStream::advance_active() {
  for (std::size_t i = 0; i < active_.size();) {
    Pattern& pattern = patterns_[active_[i]];
    if (ended_ || (positions_ >= pattern.pending.need_positions() &&
                   instructions_ >= pattern.pending.need_instructions())) {
      advance(pattern);
    }
    if (pattern.pending.empty()) {
      active_[i] = active_.back();
      active_.pop_back();
    } else {
      ++i;
    }
  }
}

void SequenceStream::advance(Pattern& pattern) {
  while (!pattern.pending.empty()) {
    const std::uint64_t cur = pattern.pending.front();
    if (cur < pattern.next_allowed) {
      pattern.pending.pop_front();
      continue;
    }
    const Attempt result = attempt(pattern, cur);
    if (result.outcome == Outcome::NeedMore) {
      pattern.pending.wait_for(result.need_positions, result.need_instructions);
      return;
    }
    pattern.pending.pop_front();
    settle(pattern, cur, result);
  }
}

void SequenceStream::settle(Pattern& pattern, std::uint64_t cur, const Attempt& result) {
  if (result.outcome != Outcome::Matched) return;
  pattern.matches.push_back(at(cur).address);
  const bool later = !result.final_is_none && result.final_position > cur;
  pattern.next_allowed = (later ? result.final_position : cur) + 1;
}

// One attempt at position cur, step by step as the walk over the host's items
// would go. Where the answer depends on positions that have not arrived yet,
// it says how many positions or instructions it waits for; once the walk has
// ended, a missing position is the host's no-address answer.
SequenceStream::Attempt SequenceStream::attempt(const Pattern& pattern, std::uint64_t cur) const {
  Attempt result;
  auto need = [&](std::uint64_t positions, std::uint64_t instructions) {
    if (ended_) return result;  // failed
    result.outcome = Outcome::NeedMore;
    result.need_positions = positions;
    result.need_instructions = instructions;
    return result;
  };
  auto matched = [&](bool none, std::uint64_t final_position) {
    result.outcome = Outcome::Matched;
    result.final_is_none = none;
    result.final_position = final_position;
    return result;
  };
  // p is always a position that has arrived, unless `none`.
  std::uint64_t p = cur;
  bool none = false;
  for (std::size_t k = pattern.token_begin; k < pattern.token_end; ++k) {
    const MatchToken& token = tokens_[k];
    const bool last = k + 1 == pattern.token_end;
    if (none) return result;
    if (token.gap) {
      // The gap needs at least n instructions from p on.
      const std::uint64_t n = token.count;
      const std::uint64_t before = at(p).instructions_before;
      if (n > std::numeric_limits<std::uint64_t>::max() - before) return result;
      if (instructions_ < before + n) return need(0, before + n);
      // Those n instructions have arrived, so p + n <= positions_.
      if (!last) {
        // Step n items onward; each step must find a next item.
        if (p + n >= positions_) return need(p + n + 1, 0);
        p += n;
        continue;
      }
      // A trailing gap: the n items from p on must all be instructions.
      if (instructions_before(p + n) - before != n) return result;
      // The walk ends on the item before the gap (prev_head within the
      // scope). Position 0 never lies after cur, so whether an item starts
      // there cannot change where the search goes on.
      return p == 0 ? matched(true, 0) : matched(false, p - 1);
    }
    const Entry& entry = at(p);
    if (token.mnemonic < first_mnemonic_id || entry.id != token.mnemonic) return result;
    if (last) return matched(false, p);
    // On to the next instruction after p.
    const std::uint64_t ordinal = entry.instructions_before + 1;
    if (ordinal < instructions_) {
      p = instruction_positions_[ordinal - ordinal_base_];
    } else if (ended_) {
      none = true;
    } else {
      return need(0, ordinal + 1);
    }
  }
  return result;  // no tokens, or the walk ended before a token
}

// Drops the positions that no attempt, pending or to come, can look at.
void SequenceStream::trim() {
  if (!started_) return;
  std::uint64_t keep = positions_;
  for (const Pattern& pattern : patterns_) {
    if (pattern.never) continue;
    if (!pattern.pending.empty()) keep = std::min(keep, pattern.pending.front());
    // Later positions start candidates at least `lead` items back.
    const std::uint64_t lead = pattern.has_mnemonic ? pattern.lead : 0;
    keep = std::min(keep, positions_ > lead ? positions_ - lead : 0);
  }
  keep = std::max(keep, base_);
  const std::uint64_t ordinal = instructions_before(keep);
  window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(keep - base_));
  instruction_positions_.erase(
      instruction_positions_.begin(),
      instruction_positions_.begin() + static_cast<std::ptrdiff_t>(ordinal - ordinal_base_));
  base_ = keep;
  ordinal_base_ = ordinal;
  trim_at_ = std::max<std::size_t>(4096, 2 * window_.size());
}

}  // namespace glimra
