// The host-free core of the sequence search: the walk positions of one scope
// as plain arrays, and the matching of one pattern over them. Everything the
// matcher asks of the host is gathered into ScopeItems first, so the core can
// answer each question of an attempt in constant time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glimra {

// What a walk position holds: not an instruction, an instruction whose
// mnemonic text is empty, or the interned id of an instruction's mnemonic.
using MnemonicId = std::uint32_t;
constexpr MnemonicId not_instruction = 0;
constexpr MnemonicId empty_mnemonic = 1;
constexpr MnemonicId first_mnemonic_id = 2;
// The id of a token text that no instruction of the scope carries.
constexpr MnemonicId unknown_mnemonic = 0xFFFFFFFFu;

// The positions a search may visit, in ascending address order: position i+1
// is the host's next_head of position i within the scope. Only the first
// position may be an address where no item starts (the current level tries
// the scope's start itself); every later one is an item start.
struct ScopeItems {
  std::vector<std::uint64_t> addresses;
  std::vector<MnemonicId> mnemonics;  // one per address
};

// A position of the scope, or a count of positions. 32 bits hold every scope
// a database in memory can have (at 24 bytes an item, 2^32 items would take
// 96 GiB) at half the memory of 64-bit ones, which matters at tens of
// millions of items.
using Position = std::uint32_t;

// Counts derived once from ScopeItems and shared by every pattern.
struct ScopeIndex {
  // instructions_from[i]: instruction positions in [i, size); one extra entry (0).
  std::vector<Position> instructions_from;
  // next_instruction[i]: the first instruction position after i, or size.
  std::vector<Position> next_instruction;
  // The positions of each mnemonic id, ascending: those of id k are
  // occurrences[occurrence_start[k]] up to occurrences[occurrence_start[k + 1]].
  std::vector<Position> occurrence_start;
  std::vector<Position> occurrences;
};

ScopeIndex index_scope(const ScopeItems& items);

// One token of a pattern as the matcher uses it: a gap of `count` items
// (count >= 1), or a mnemonic compared by id.
struct MatchToken {
  bool gap = false;
  std::uint64_t count = 0;
  MnemonicId mnemonic = unknown_mnemonic;
};

// The positions at which the pattern matches, ascending. A pattern without
// tokens matches nowhere. After a match the search goes on after the later of
// the match's start and the attempt's final walk position, so it always moves
// forward, also for a pattern made only of gaps.
std::vector<std::size_t> match_sequence(const ScopeItems& items, const ScopeIndex& index,
                                        const std::vector<MatchToken>& tokens);

}  // namespace glimra
