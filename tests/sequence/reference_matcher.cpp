/*
 * Answers the host's calls by linear scans over a small item list, runs the literal matcher on
 * those answers, and generates the random databases, patterns and scopes to compare on. The scans
 * rely on items being ascending and non-overlapping. Databases and patterns draw from one mnemonic
 * pool, so that matches are frequent. All randomness comes from the caller's generator, so the
 * order of draws is part of what a seed reproduces.
 */
#include "tests/sequence/reference_matcher.h"

#include <algorithm>
#include <limits>
#include <regex>

namespace glimra_test {

std::uint64_t FakeHost::bad() const { return db.bits == 64 ? ~std::uint64_t{0} : std::uint64_t{0xFFFFFFFFu}; }

// Strictly after `ea` and below `maxea`; since items ascend, the first hit is the nearest. With
// heads 0x100 and 0x102, next_head(0x100, 0x102) is bad().
std::uint64_t FakeHost::next_head(std::uint64_t ea, std::uint64_t maxea) const {
  for (const FakeItem& item : db.items) {
    if (ea < item.start && item.start < maxea) return item.start;
  }
  return bad();
}

// Later hits overwrite earlier ones, which leaves the nearest head below `ea`. `minea` itself
// qualifies.
std::uint64_t FakeHost::prev_head(std::uint64_t ea, std::uint64_t minea) const {
  std::uint64_t found = bad();
  for (const FakeItem& item : db.items) {
    if (minea <= item.start && item.start < ea) found = item.start;
  }
  return found;
}

// Only an instruction's start gets both bits is_code tests; data starts, item interiors and holes
// all fail it.
std::uint32_t FakeHost::flags(std::uint64_t ea) const {
  for (const FakeItem& item : db.items) {
    if (item.start == ea) return item.code ? 0x600 : 0x400;
    if (item.start < ea && ea - item.start < item.size) return 0x200;
  }
  return 0;
}

std::string FakeHost::mnemonic(std::uint64_t ea) const {
  for (const FakeItem& item : db.items) {
    if (item.start != ea) continue;
    std::string text = item.text.substr(0, item.text.find('\0'));
    // Makes the pool's two 32-character mnemonics equal here, while the current level tells them
    // apart.
    if (level == Level::Legacy && text.size() > 31) text.resize(31);
    return text;
  }
  return {};
}

// Counts `start` itself if an instruction begins there. `end` must not exceed bad(), or the walk
// would stay at bad() forever.
std::uint64_t FakeHost::count_instructions(std::uint64_t start, std::uint64_t end) const {
  std::uint64_t count = 0;
  for (std::uint64_t a = start; a < end; a = next_head(a, end)) {
    if (is_code(a)) ++count;
  }
  return count;
}

std::optional<std::uint64_t> reference_gap_count(const FakeHost& host, const std::string& token) {
  return literal_gap_count(host, token);
}

std::vector<std::uint64_t> reference_matches(const FakeDatabase& db, const std::vector<std::string>& tokens,
                                             std::uint64_t start, std::uint64_t end, Level level) {
  return literal_matches(FakeHost{db, level}, tokens, start, end);
}

namespace {

// Doubled entries are drawn twice as often. The SKIP texts also serve as instruction mnemonics,
// and the empty one gives instructions that no token matches.
const std::vector<std::string>& mnemonic_pool() {
  static const std::vector<std::string> pool = {"push",
                                                "push",
                                                "mov",
                                                "mov",
                                                "call",
                                                "ret",
                                                "Mov",
                                                "SKIP(1)",
                                                "SKIP(2)",
                                                "SKIP(0)",
                                                "",
                                                std::string(31, 'q') + "a",
                                                std::string(31, 'q') + "b"};
  return pool;
}

// Both bounds are inclusive, and `low` must not exceed `high`.
std::uint64_t pick(std::mt19937_64& rng, std::uint64_t low, std::uint64_t high) {
  return std::uniform_int_distribution<std::uint64_t>(low, high)(rng);
}

}  // namespace

FakeDatabase random_database(std::mt19937_64& rng, unsigned bits) {
  FakeDatabase db;
  db.bits = bits;
  const std::uint64_t top = bits == 64 ? ~std::uint64_t{0} : std::uint64_t{0xFFFFFFFFu};
  // One database in five starts 120 below the no-address value.
  const bool at_top = pick(rng, 0, 4) == 0;
  const std::uint64_t base = at_top ? top - 120 : 0x1000;
  db.low = base;
  // May leave a gap before the first item, so that `low` is not always a head.
  std::uint64_t a = base + pick(rng, 0, 2);
  const std::uint64_t count = pick(rng, 0, 40);
  const auto& pool = mnemonic_pool();
  for (std::uint64_t i = 0; i < count; ++i) {
    if (pick(rng, 0, 4) == 0) a += pick(rng, 1, 2);  // a hole no item covers
    FakeItem item;
    item.start = a;
    item.size = pick(rng, 1, 3);
    if (item.start + item.size >= top) break;  // items end below the no-address value
    item.code = pick(rng, 0, 3) != 0;
    item.text = pool[pick(rng, 0, pool.size() - 1)];
    db.items.push_back(item);
    a = item.start + item.size;
  }
  db.end = a + pick(rng, 0, 2);
  if (at_top && pick(rng, 0, 1) == 0) db.end = top;
  if (db.end > top) db.end = top;
  return db;
}

std::vector<std::string> random_pattern(std::mt19937_64& rng) {
  const auto& pool = mnemonic_pool();
  std::vector<std::string> tokens;
  const std::uint64_t length = pick(rng, 0, 9) == 0 ? 0 : pick(rng, 1, 5);
  for (std::uint64_t i = 0; i < length; ++i) {
    switch (pick(rng, 0, 9)) {
      case 0:
      case 1:
      // A count of 0, or one above the instruction total, is no gap token and is compared as a
      // mnemonic.
      case 2: tokens.push_back("SKIP(" + std::to_string(pick(rng, 0, 5)) + ")"); break;
      // SKIP(002) reads as 2; the twenty nines saturate at the 64-bit maximum and so exceed any
      // total here.
      case 3: tokens.push_back(pick(rng, 0, 1) ? "SKIP(002)" : "SKIP(99999999999999999999)"); break;
      // Equals the long pool mnemonics only once the legacy level has cut them to 31 characters.
      case 4: tokens.push_back(std::string(31, 'q')); break;
      default: tokens.push_back(pool[pick(rng, 0, pool.size() - 1)]); break;
    }
  }
  return tokens;
}

std::vector<Scope> random_scopes(std::mt19937_64& rng, const FakeDatabase& db) {
  const std::uint64_t top = db.bits == 64 ? ~std::uint64_t{0} : std::uint64_t{0xFFFFFFFFu};
  std::vector<Scope> scopes = {{db.low, db.end}, {db.low, top}};
  if (!db.items.empty()) scopes.push_back({db.items.front().start, db.end});
  const std::uint64_t from = db.low >= 2 ? db.low - 2 : 0;
  const std::uint64_t to = db.end <= top - 2 ? db.end + 2 : top;
  for (int i = 0; i < 6; ++i) {
    std::uint64_t s = pick(rng, from, to);
    std::uint64_t e = pick(rng, from, to);
    // One reversed pair in six stays reversed, to cover scopes that must match nothing.
    if (pick(rng, 0, 5) != 0 && s > e) std::swap(s, e);
    scopes.push_back({s, e});
  }
  return scopes;
}

}  // namespace glimra_test
