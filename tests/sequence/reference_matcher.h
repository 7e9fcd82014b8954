// The literal matcher over a fake host for comparisons: small databases held
// as plain items, the host's calls answered by linear scans. Slow on purpose.
#pragma once

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/sequence/literal_matcher.h"

namespace glimra_test {

struct FakeItem {
  std::uint64_t start = 0;
  std::uint64_t size = 1;
  bool code = true;
  std::string text;  // mnemonic of an instruction, text of a data item
};

struct FakeDatabase {
  unsigned bits = 64;
  std::uint64_t low = 0;
  std::uint64_t end = 0;        // exclusive
  std::vector<FakeItem> items;  // ascending, non-overlapping
};

// The host's calls over a FakeDatabase, as host.md describes them.
struct FakeHost {
  const FakeDatabase& db;
  Level level;

  std::uint64_t bad() const;
  std::uint64_t next_head(std::uint64_t ea, std::uint64_t maxea) const;
  std::uint64_t prev_head(std::uint64_t ea, std::uint64_t minea) const;
  std::uint32_t flags(std::uint64_t ea) const;
  bool is_code(std::uint64_t ea) const { return (flags(ea) & 0x600) == 0x600; }
  // At an item's start its text (at the legacy level at most 31 characters),
  // elsewhere empty.
  std::string mnemonic(std::uint64_t ea) const;
  std::uint64_t count_instructions(std::uint64_t start, std::uint64_t end) const;
  std::uint64_t low() const { return db.low; }
  std::uint64_t high() const { return db.end; }
};

// The count of a token that the current level reads as a gap token: the
// whole token is SKIP( 1 to 20 digits ), and 1 <= count <= the database's
// instruction total.
std::optional<std::uint64_t> reference_gap_count(const FakeHost& host, const std::string& token);

// Match starts of one pattern over [start, end), step by step.
std::vector<std::uint64_t> reference_matches(const FakeDatabase& db, const std::vector<std::string>& tokens,
                                             std::uint64_t start, std::uint64_t end, Level level);

// Random small databases, patterns and scopes for comparisons. The databases
// mix instructions and data, leave holes between items, repeat mnemonics, hold
// instructions whose mnemonic reads like a gap token and long mnemonics that
// agree in their first 31 characters, and sometimes sit at the top of the
// address space.
FakeDatabase random_database(std::mt19937_64& rng, unsigned bits);
std::vector<std::string> random_pattern(std::mt19937_64& rng);
struct Scope {
  std::uint64_t start;
  std::uint64_t end;
};
std::vector<Scope> random_scopes(std::mt19937_64& rng, const FakeDatabase& db);

}  // namespace glimra_test
