// The host-free matching core against the literal reference matcher on many
// generated databases, patterns and scopes, at both rule levels; and the
// constant-time counts it is built on.
#include "sequence/sequence_core.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/sequence/reference_matcher.h"

namespace glimra_test {
namespace {

using glimra::MatchToken;
using glimra::MnemonicId;

// All of a scope's walk positions at once.
struct ScopeItems {
  std::vector<std::uint64_t> addresses;
  std::vector<MnemonicId> mnemonics;  // one per address
};

// The start addresses at which the pattern matches: the stream handed every
// position in one go.
std::vector<std::uint64_t> match_sequence(const ScopeItems& items, const std::vector<MatchToken>& tokens) {
  glimra::SequenceStream stream;
  stream.start({tokens});
  for (std::size_t i = 0; i < items.addresses.size(); ++i) {
    stream.push(items.addresses[i], items.mnemonics[i]);
  }
  stream.finish();
  return stream.matches(0);
}

// The walk positions of a scope as the matcher collects them from the host,
// here from the fake host.
struct FakeScope {
  ScopeItems items;
  std::map<std::string, MnemonicId> ids;
};

FakeScope collect(const FakeHost& host, std::uint64_t start, std::uint64_t end) {
  FakeScope scope;
  if (!(start < end)) return scope;
  std::uint64_t first = start;
  if (host.level == Level::Legacy) {
    first = host.prev_head(host.next_head(start, end), start);
    if (first == host.bad() || first > end) return scope;
  }
  for (std::uint64_t a = first; a != host.bad(); a = host.next_head(a, end)) {
    scope.items.addresses.push_back(a);
    MnemonicId id = glimra::not_instruction;
    if (host.is_code(a)) {
      const std::string text = host.mnemonic(a);
      id = text.empty()
               ? glimra::empty_mnemonic
               : scope.ids.try_emplace(text, glimra::first_mnemonic_id + scope.ids.size()).first->second;
    }
    scope.items.mnemonics.push_back(id);
  }
  return scope;
}

std::vector<MatchToken> to_tokens(const FakeHost& host, const FakeScope& scope,
                                  const std::vector<std::string>& texts) {
  std::vector<MatchToken> tokens;
  for (const std::string& text : texts) {
    MatchToken token;
    const auto gap = host.level == Level::Current ? reference_gap_count(host, text) : std::nullopt;
    if (gap) {
      token.gap = true;
      token.count = *gap;
    } else {
      auto it = scope.ids.find(text);
      token.mnemonic = it == scope.ids.end() ? glimra::unknown_mnemonic : it->second;
    }
    tokens.push_back(token);
  }
  return tokens;
}

// The core's matches, with the patterns handed over after `early` positions
// have arrived (as when the search waits for the instruction total).
std::vector<std::uint64_t> core_matches(const FakeDatabase& db, const std::vector<std::string>& texts,
                                        std::uint64_t start, std::uint64_t end, Level level,
                                        std::size_t early) {
  const FakeHost host{db, level};
  const FakeScope scope = collect(host, start, end);
  glimra::SequenceStream stream;
  const std::size_t size = scope.items.addresses.size();
  for (std::size_t i = 0; i < size; ++i) {
    if (i == early) stream.start({to_tokens(host, scope, texts)});
    stream.push(scope.items.addresses[i], scope.items.mnemonics[i]);
  }
  if (early >= size) stream.start({to_tokens(host, scope, texts)});
  stream.finish();
  return stream.matches(0);
}

std::string describe(const FakeDatabase& db, const std::vector<std::string>& tokens, std::uint64_t start,
                     std::uint64_t end) {
  std::string text = "bits " + std::to_string(db.bits) + " inf " + std::to_string(db.low) + " " +
                     std::to_string(db.end) + "\n";
  for (const FakeItem& item : db.items) {
    text += (item.code ? "code " : "data ") + std::to_string(item.start) + " " + std::to_string(item.size) +
            " \"" + item.text + "\"\n";
  }
  text += "scope " + std::to_string(start) + " " + std::to_string(end) + "\ntokens";
  for (const std::string& token : tokens) text += " \"" + token + "\"";
  return text;
}

TEST(SequenceCoreTest, AgreesWithTheLiteralMatcherOnGeneratedDatabases) {
  std::mt19937_64 rng(20180310);
  std::size_t compared = 0;
  std::size_t matched = 0;
  for (int round = 0; round < 600; ++round) {
    const FakeDatabase db = random_database(rng, round % 2 == 0 ? 64 : 32);
    for (const Scope& scope : random_scopes(rng, db)) {
      for (int k = 0; k < 6; ++k) {
        const std::vector<std::string> tokens = random_pattern(rng);
        for (Level level : {Level::Current, Level::Legacy}) {
          const auto expected = reference_matches(db, tokens, scope.start, scope.end, level);
          const auto actual =
              core_matches(db, tokens, scope.start, scope.end, level, rng() % 4 == 0 ? rng() % 8 : 0);
          ASSERT_EQ(actual, expected) << (level == Level::Current ? "current" : "legacy") << "\n"
                                      << describe(db, tokens, scope.start, scope.end);
          ++compared;
          matched += expected.size();
        }
      }
    }
  }
  // The generated cases must exercise matches, not only failures.
  EXPECT_GT(matched, compared / 4);
}

MatchToken gap(std::uint64_t count) { return {.count = count, .gap = true}; }
MatchToken word(MnemonicId id) { return {.mnemonic = id}; }

TEST(SequenceCoreTest, EmptyScopeOrPatternMatchesNothing) {
  ScopeItems none;
  const MatchToken a{.mnemonic = glimra::first_mnemonic_id};
  EXPECT_TRUE(match_sequence(none, {a}).empty());
  ScopeItems one;
  one.addresses = {0x10};
  one.mnemonics = {glimra::first_mnemonic_id};
  EXPECT_TRUE(match_sequence(one, {}).empty());
  EXPECT_EQ(match_sequence(one, {a}), (std::vector<std::uint64_t>{0x10}));
  // Ids below first_mnemonic_id stand for no text at all and match nothing.
  one.mnemonics = {glimra::empty_mnemonic};
  EXPECT_TRUE(match_sequence(one, {word(glimra::empty_mnemonic)}).empty());
}

TEST(SequenceCoreTest, HugeGapCountsNeitherOverflowNorMatch) {
  ScopeItems items;
  items.addresses = {1, 2, 3};
  items.mnemonics = {2, 2, 2};
  const std::uint64_t huge = ~std::uint64_t{0};
  EXPECT_TRUE(match_sequence(items, {gap(huge), word(2)}).empty());
  EXPECT_TRUE(match_sequence(items, {word(2), gap(huge)}).empty());
  EXPECT_TRUE(match_sequence(items, {word(2), gap(huge - 1), word(2)}).empty());
  EXPECT_EQ(match_sequence(items, {word(2), gap(2)}), (std::vector<std::uint64_t>{1}));
}

// A plain matcher over whole arrays, for scopes too long for the literal
// one: each attempt as the walk goes, with the instruction counts and the
// next instruction of every position computed up front.
std::vector<std::uint64_t> plain_matches(const ScopeItems& items, const std::vector<MatchToken>& tokens) {
  const std::size_t none = items.mnemonics.size();
  std::vector<std::uint64_t> from(none + 1, 0);  // instructions in [p, none)
  std::vector<std::size_t> next(none, none);     // first instruction after p
  for (std::size_t p = none; p-- > 0;) {
    const bool instruction = items.mnemonics[p] != glimra::not_instruction;
    from[p] = from[p + 1] + (instruction ? 1 : 0);
    if (p + 1 < none) {
      next[p] = items.mnemonics[p + 1] != glimra::not_instruction ? p + 1 : next[p + 1];
    }
  }
  std::vector<std::uint64_t> out;
  std::size_t allowed = 0;
  for (std::size_t cur = 0; cur < none && !tokens.empty(); ++cur) {
    if (cur < allowed) continue;
    std::size_t p = cur;
    bool matched = false;
    std::size_t final_position = none;
    for (std::size_t k = 0; k < tokens.size(); ++k) {
      const bool last = k + 1 == tokens.size();
      if (p == none) break;
      if (tokens[k].gap) {
        const std::uint64_t n = tokens[k].count;
        if (n > from[p]) break;
        if (!last) {
          if (p + n >= none) break;
          p += n;
          continue;
        }
        if (from[p] - from[p + n] != n) break;
        matched = true;
        final_position = p == 0 ? none : p - 1;
        break;
      }
      if (tokens[k].mnemonic < glimra::first_mnemonic_id || items.mnemonics[p] != tokens[k].mnemonic) {
        break;
      }
      if (last) {
        matched = true;
        final_position = p;
        break;
      }
      p = next[p];
    }
    if (!matched) continue;
    out.push_back(items.addresses[cur]);
    allowed = (final_position != none && final_position > cur ? final_position : cur) + 1;
  }
  return out;
}

// Long scopes, where the core keeps only a window of positions: runs of data
// longer than the window, gaps that reach across them, and patterns handed
// over late, against the plain matcher.
TEST(SequenceCoreTest, LongScopesAgreeWithThePlainMatcher) {
  std::mt19937_64 rng(99);
  std::size_t matched = 0;
  for (int round = 0; round < 12; ++round) {
    ScopeItems items;
    const std::size_t size = 20000 + rng() % 20000;
    for (std::size_t i = 0; i < size; ++i) {
      items.addresses.push_back(0x1000 + 4 * i);
      // Mostly instructions of four mnemonics, now and then a long data run.
      const bool long_run = (i / 3000) % 4 == static_cast<std::size_t>(round % 4);
      const bool data = long_run ? rng() % 50 != 0 : rng() % 6 == 0;
      items.mnemonics.push_back(data ? glimra::not_instruction : static_cast<MnemonicId>(2 + rng() % 4));
    }
    std::vector<std::vector<MatchToken>> patterns;
    for (int k = 0; k < 8; ++k) {
      std::vector<MatchToken> tokens;
      const int length = 1 + static_cast<int>(rng() % 4);
      for (int t = 0; t < length; ++t) {
        if (rng() % 3 == 0) {
          const std::uint64_t counts[] = {1, 2, 7, 4000, 9000, size - 1, size};
          tokens.push_back({.count = counts[rng() % 7], .mnemonic = 0, .gap = true});
        } else {
          tokens.push_back({.mnemonic = static_cast<MnemonicId>(2 + rng() % 5)});
        }
      }
      patterns.push_back(tokens);
    }
    glimra::SequenceStream stream;
    const std::size_t early = round % 3 == 0 ? rng() % size : 0;
    for (std::size_t i = 0; i < size; ++i) {
      if (i == early) stream.start(patterns);
      stream.push(items.addresses[i], items.mnemonics[i]);
    }
    stream.finish();
    for (std::size_t k = 0; k < patterns.size(); ++k) {
      const auto expected = plain_matches(items, patterns[k]);
      ASSERT_EQ(stream.matches(k), expected) << "round " << round << " pattern " << k;
      matched += expected.size();
    }
  }
  EXPECT_GT(matched, 1000u);
}

}  // namespace
}  // namespace glimra_test
