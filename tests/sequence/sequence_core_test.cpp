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
using glimra::ScopeItems;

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
      id = text.empty() ? glimra::empty_mnemonic
                        : scope.ids.try_emplace(text, glimra::first_mnemonic_id + scope.ids.size())
                              .first->second;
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

std::vector<std::uint64_t> core_matches(const FakeDatabase& db,
                                        const std::vector<std::string>& texts,
                                        std::uint64_t start, std::uint64_t end, Level level) {
  const FakeHost host{db, level};
  const FakeScope scope = collect(host, start, end);
  const glimra::ScopeIndex index = glimra::index_scope(scope.items);
  std::vector<std::uint64_t> out;
  for (std::size_t position :
       glimra::match_sequence(scope.items, index, to_tokens(host, scope, texts))) {
    out.push_back(scope.items.addresses.at(position));
  }
  return out;
}

std::string describe(const FakeDatabase& db, const std::vector<std::string>& tokens,
                     std::uint64_t start, std::uint64_t end) {
  std::string text = "bits " + std::to_string(db.bits) + " inf " + std::to_string(db.low) + " " +
                     std::to_string(db.end) + "\n";
  for (const FakeItem& item : db.items) {
    text += (item.code ? "code " : "data ") + std::to_string(item.start) + " " +
            std::to_string(item.size) + " \"" + item.text + "\"\n";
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
          const auto actual = core_matches(db, tokens, scope.start, scope.end, level);
          ASSERT_EQ(actual, expected) << (level == Level::Current ? "current" : "legacy")
                                      << "\n" << describe(db, tokens, scope.start, scope.end);
          ++compared;
          matched += expected.size();
        }
      }
    }
  }
  // The generated cases must exercise matches, not only failures.
  EXPECT_GT(matched, compared / 4);
}

TEST(SequenceCoreTest, IndexAnswersCountsAndNextInstruction) {
  // positions: start (no item), code a, data, data, code b, code a
  ScopeItems items;
  items.addresses = {0, 1, 2, 3, 4, 5};
  items.mnemonics = {glimra::not_instruction, 2, glimra::not_instruction,
                     glimra::not_instruction, 3, 2};
  const glimra::ScopeIndex index = glimra::index_scope(items);
  EXPECT_EQ(index.instructions_from, (std::vector<glimra::Position>{3, 3, 2, 2, 2, 1, 0}));
  EXPECT_EQ(index.next_instruction, (std::vector<glimra::Position>{1, 4, 4, 4, 5, 6}));
}

TEST(SequenceCoreTest, EmptyScopeOrPatternMatchesNothing) {
  ScopeItems none;
  const MatchToken a{false, 0, glimra::first_mnemonic_id};
  EXPECT_TRUE(glimra::match_sequence(none, glimra::index_scope(none), {a}).empty());
  ScopeItems one;
  one.addresses = {0x10};
  one.mnemonics = {glimra::first_mnemonic_id};
  const auto index = glimra::index_scope(one);
  EXPECT_TRUE(glimra::match_sequence(one, index, {}).empty());
  EXPECT_EQ(glimra::match_sequence(one, index, {a}), (std::vector<std::size_t>{0}));
  // Ids below first_mnemonic_id stand for no text at all and match nothing.
  one.mnemonics = {glimra::empty_mnemonic};
  EXPECT_TRUE(glimra::match_sequence(one, index, {{false, 0, glimra::empty_mnemonic}}).empty());
}

TEST(SequenceCoreTest, HugeGapCountsNeitherOverflowNorMatch) {
  ScopeItems items;
  items.addresses = {1, 2, 3};
  items.mnemonics = {2, 2, 2};
  const auto index = glimra::index_scope(items);
  const std::uint64_t huge = ~std::uint64_t{0};
  EXPECT_TRUE(glimra::match_sequence(items, index, {{true, huge, 0}, {false, 0, 2}}).empty());
  EXPECT_TRUE(glimra::match_sequence(items, index, {{false, 0, 2}, {true, huge, 0}}).empty());
  EXPECT_EQ(glimra::match_sequence(items, index, {{false, 0, 2}, {true, 2, 0}}),
            (std::vector<std::size_t>{0}));
}

}  // namespace
}  // namespace glimra_test
