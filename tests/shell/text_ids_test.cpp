// Text ids answer like a plain map from text to first-interned order, for
// texts of every length around the two-word boundary, through both the
// plain and the padded lookups, whatever bytes follow a padded text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "shell/host_binding/text_ids.h"

namespace glimra {
namespace {

// Texts that differ only in their length, in one byte near a word boundary,
// in a NUL byte, or past the first 16 bytes.
std::vector<std::string> tricky_texts() {
  std::vector<std::string> texts = {"", std::string(1, '\0'), std::string(2, '\0')};
  const std::string base = "abcdefghijklmnopqrstuvwxyz0123456789";
  for (std::size_t n = 1; n <= 34; ++n) {
    std::string text = base.substr(0, n);
    texts.push_back(text);
    for (std::size_t at : {std::size_t{0}, n / 2, n - 1}) {
      std::string changed = text;
      changed[at] = 'Z';
      texts.push_back(changed);
      changed[at] = '\0';
      texts.push_back(changed);
    }
  }
  return texts;
}

// The text in a buffer that goes on with bytes the lookup must ignore.
std::vector<char> padded(const std::string& text, char filler) {
  std::vector<char> buffer(text.size() + TextIds::short_text, filler);
  std::memcpy(buffer.data(), text.data(), text.size());
  return buffer;
}

TEST(TextIds, AgreeWithAMapThroughEveryLookup) {
  const std::vector<std::string> texts = tricky_texts();
  TextIds ids;
  std::map<std::string, std::uint32_t> expected;
  // Half of the texts interned plainly, half padded; each twice.
  for (int round = 0; round < 2; ++round) {
    for (std::size_t i = 0; i < texts.size(); i += 2) {
      const std::string& text = texts[i];
      const auto known = expected.emplace(text, static_cast<std::uint32_t>(expected.size())).first;
      const std::vector<char> buffer = padded(text, static_cast<char>(0xA5));
      const std::uint32_t id =
          i % 4 == 0 ? ids.intern(text) : ids.intern_padded(std::string_view(buffer.data(), text.size()));
      EXPECT_EQ(id, known->second) << i;
      EXPECT_EQ(ids.text(id), text);
    }
  }
  EXPECT_EQ(ids.size(), expected.size());
  for (const std::string& text : texts) {
    const auto known = expected.find(text);
    const std::uint32_t want = known == expected.end() ? TextIds::none : known->second;
    EXPECT_EQ(ids.find(text), want) << text.size();
    for (char filler : {'\0', 'x', '\xFF'}) {
      const std::vector<char> buffer = padded(text, filler);
      EXPECT_EQ(ids.find_padded(std::string_view(buffer.data(), text.size())), want)
          << text.size() << " " << int(filler);
    }
  }
}

TEST(TextIds, ManyTextsAcrossTheTablesGrowth) {
  TextIds ids;
  EXPECT_EQ(ids.find("mov"), TextIds::none);
  for (std::uint32_t i = 0; i < 5000; ++i) EXPECT_EQ(ids.intern("t" + std::to_string(i)), i);
  for (std::uint32_t i = 0; i < 5000; ++i) {
    const std::string text = "t" + std::to_string(i);
    const std::vector<char> buffer = padded(text, 'q');
    EXPECT_EQ(ids.find_padded(std::string_view(buffer.data(), text.size())), i);
  }
  EXPECT_EQ(ids.find("t5000"), TextIds::none);
}

}  // namespace
}  // namespace glimra
