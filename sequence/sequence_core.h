// The host-free core of the sequence search: every pattern matched in one pass
// over the walk positions of a scope, as the walk hands them over. It keeps
// only a window of positions that a pending attempt may still look at, so its
// memory does not grow with the scope: a whole-database search of a program of
// tens of millions of instructions needs no per-item arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "sequence/candidate_queue.h"

namespace glimra {

// What a walk position holds: not an instruction, an instruction whose
// mnemonic text is empty, or the interned id of an instruction's mnemonic.
using MnemonicId = std::uint32_t;
constexpr MnemonicId not_instruction = 0;
constexpr MnemonicId empty_mnemonic = 1;
constexpr MnemonicId first_mnemonic_id = 2;
// The id of a token text that no instruction of the scope carries.
constexpr MnemonicId unknown_mnemonic = 0xFFFFFFFFu;

// One token of a pattern as the matcher uses it: a gap of `count` items
// (count >= 1), or a mnemonic compared by id. Sixteen bytes: a rule file
// may hold tens of millions of tokens.
struct MatchToken {
  std::uint64_t count = 0;
  MnemonicId mnemonic = unknown_mnemonic;
  bool gap = false;
};

// The positions a search visits arrive in ascending address order: position
// i+1 is the host's next_head of position i within the scope. Only the first
// position may be an address where no item starts (the current level tries the
// scope's start itself); every later one is an item start.
//
// Each pattern's matches are the positions where an attempt succeeds, tried
// in ascending order. After a match the search goes on after the later of the
// match's start and the attempt's final walk position, so it always moves
// forward, also for a pattern made only of gaps. A pattern without tokens
// matches nowhere.
class SequenceStream {
 public:
  // Hands over the next walk position. Positions may arrive before the
  // patterns do: they are then kept until start() is called.
  void push(std::uint64_t address, MnemonicId id) {
    window_.push_back({address, instructions_, id});
    if (id != not_instruction) {
      instruction_positions_.push_back(positions_);
      ++instructions_;
    }
    ++positions_;
    // Positions are matched a batch at a time rather than as each arrives:
    // the walk then hands them over without a branch on what they hold, and
    // the matching reads their ids from memory instead of waiting on the
    // lookup of each one to decide where to go.
    if (started_ && positions_ - matched_ >= match_batch) match_arrived();
  }
  // The patterns to match, once; the positions pushed so far are matched at
  // once.
  void start(const std::vector<std::vector<MatchToken>>& patterns);
  // The same with every pattern's tokens in one array: pattern k's end at
  // ends[k], and begin where pattern k - 1's end.
  void start(std::vector<MatchToken> tokens, const std::vector<std::size_t>& ends);
  // The walk has ended: every attempt still waiting for later positions is
  // decided. start() must have been called.
  void finish();

  // The instructions among the positions pushed so far.
  std::uint64_t instructions() const { return instructions_; }
  // The start addresses of pattern k's matches, ascending, once finish()
  // has been called (positions are matched in batches as they arrive).
  const std::vector<std::uint64_t>& matches(std::size_t k) const { return patterns_[k].matches; }
  // The same, moved out of the stream.
  std::vector<std::uint64_t> take_matches(std::size_t k) { return std::move(patterns_[k].matches); }

 private:
  struct Entry {
    std::uint64_t address;
    std::uint64_t instructions_before;  // instructions at earlier positions
    MnemonicId id;
  };
  // A rule file may hold millions of patterns: each is kept small, its
  // tokens a stretch of tokens_ and its waiting state in its queue.
  struct Pattern {
    std::size_t token_begin = 0;  // its tokens: tokens_[token_begin, token_end)
    std::size_t token_end = 0;
    MnemonicId first = unknown_mnemonic;
    bool has_mnemonic = false;  // whether candidates come from a first mnemonic
    bool never = false;         // no position can start a match
    std::uint64_t lead = 0;     // items of the leading gaps
    CandidateQueue pending;     // candidate starts, ascending
    std::uint64_t next_allowed = 0;
    std::vector<std::uint64_t> matches;
  };
  enum class Outcome { Failed, Matched, NeedMore };
  struct Attempt {
    Outcome outcome = Outcome::Failed;
    std::uint64_t final_position = 0;
    bool final_is_none = false;
    std::uint64_t need_positions = 0;
    std::uint64_t need_instructions = 0;
  };

  const Entry& at(std::uint64_t position) const { return window_[position - base_]; }
  std::uint64_t instructions_before(std::uint64_t position) const;
  Attempt attempt(const Pattern& pattern, std::uint64_t cur) const;
  // Takes the candidates of the positions that arrived since the last call
  // and advances the attempts, position by position.
  void match_arrived();
  void take_candidates(std::uint64_t position);
  void advance(Pattern& pattern);
  // Records the outcome of a decided attempt at cur.
  void settle(Pattern& pattern, std::uint64_t cur, const Attempt& result);
  void advance_active();
  void trim();

  bool started_ = false;
  bool ended_ = false;
  std::vector<MatchToken> tokens_;  // every pattern's tokens, in pattern order
  std::vector<Pattern> patterns_;
  std::vector<std::vector<std::size_t>> by_first_;  // patterns by first mnemonic id
  std::vector<std::uint8_t> starts_;                // by id: 1 where by_first_ is not empty
  std::vector<std::size_t> every_position_;         // patterns tried at every position
  std::vector<std::size_t> active_;                 // patterns with pending candidates
  // The window: positions base_ on, and the positions of the instructions
  // whose ordinals are ordinal_base_ on.
  std::vector<Entry> window_;
  std::uint64_t base_ = 0;
  std::vector<std::uint64_t> instruction_positions_;
  std::uint64_t ordinal_base_ = 0;
  std::uint64_t positions_ = 0;     // positions pushed
  std::uint64_t instructions_ = 0;  // instructions pushed
  std::uint64_t matched_ = 0;       // positions whose candidates were taken
  static constexpr std::uint64_t match_batch = 64;
  std::size_t trim_at_ = 4096;
};

}  // namespace glimra
