// The rule index answers like a plain map from mnemonic to rule positions,
// for every number of rules, across the growth of its table.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "highlight/mnemonic_index.h"
#include "rules/pattern_record.h"

namespace glimra {
namespace {

TEST(MnemonicIndex, AgreesWithAMapForEverySize) {
  for (int distinct : {1, 2, 4, 5, 17, 300}) {
    PatternList list;
    std::map<std::string, std::vector<std::size_t>> expected;
    // Every mnemonic twice, an empty one (never a hit) and texts that share
    // prefixes and lengths.
    for (int round = 0; round < 2; ++round) {
      for (int i = 0; i < distinct; ++i) {
        const std::string mnemonic = "m" + std::to_string(i);
        expected[mnemonic].push_back(list.size());
        list.push_back(make_highlight_rule(mnemonic, "00FF00", {"1"}));
      }
    }
    list.push_back(make_highlight_rule("", "00FF00", {"1"}));
    const MnemonicIndex index(list);
    EXPECT_FALSE(index.empty());
    for (int i = 0; i < distinct + 50; ++i) {
      for (const std::string& text :
           {"m" + std::to_string(i), "M" + std::to_string(i), "m" + std::to_string(i) + " "}) {
        const auto* rules = index.find(text);
        const auto known = expected.find(text);
        if (known == expected.end()) {
          EXPECT_EQ(rules, nullptr) << distinct << " " << text;
        } else {
          ASSERT_NE(rules, nullptr) << distinct << " " << text;
          EXPECT_EQ(*rules, known->second) << distinct << " " << text;
        }
      }
    }
    EXPECT_EQ(index.find(""), nullptr);
  }
}

TEST(MnemonicIndex, EmptyWithoutMnemonics) {
  EXPECT_TRUE(MnemonicIndex(PatternList{}).empty());
  PatternList list;
  list.push_back(make_highlight_rule("", "00FF00", {"1"}));
  EXPECT_TRUE(MnemonicIndex(list).empty());
}

}  // namespace
}  // namespace glimra
