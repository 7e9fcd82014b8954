// The memo of decoders' answers: an answer comes back only for bytes that
// start with the remembered instruction's bytes (and are looked up in its
// set, which the first four bytes pick), whatever follows them; a set keeps
// the two instructions met last.
#include "host/binary/decode_memo.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using glimra_host::DecodeMemo;

// The word that eight bytes in memory make.
std::uint64_t word(std::vector<std::uint8_t> bytes) {
  bytes.resize(DecodeMemo::window, 0);
  return DecodeMemo::word_at(bytes.data());
}

TEST(DecodeMemo, AnswersForTheInstructionsOwnBytesOnly) {
  DecodeMemo memo;
  EXPECT_EQ(memo.find(word({0x48, 0x89, 0xe5})).size, 0u);  // nothing remembered yet
  memo.put(word({0x48, 0x89, 0xe5, 0x41, 0x57}), 3, 7);     // a 3-byte instruction, then others
  memo.put(word({0x0f, 0x1f, 0x44, 0x00, 0x00, 0x66, 0x90, 0xc3}), 8, 9);
  const struct {
    std::vector<std::uint8_t> bytes;
    std::uint32_t size;  // 0: no answer
    std::uint32_t text;
  } cases[] = {
      {{0x48, 0x89, 0xe5, 0x41, 0x57}, 3, 7},                    // as met
      {{0x48, 0x89, 0xe5, 0x41, 0x5d, 0xc3, 0x90, 0x90}, 3, 7},  // other bytes after it
      {{0x48, 0x89, 0xe6, 0x41, 0x57}, 0, 0},                    // its last byte differs
      {{0x49, 0x89, 0xe5, 0x41, 0x57}, 0, 0},                    // its first byte differs
      {{0x0f, 0x1f, 0x44, 0x00, 0x00, 0x66, 0x90, 0xc3}, 8, 9},  // a whole window
      {{0x0f, 0x1f, 0x44, 0x00, 0x00, 0x66, 0x90, 0xc2}, 0, 0},  // but for its eighth byte
  };
  for (const auto& c : cases) {
    const DecodeMemo::Answer got = memo.find(word(c.bytes));
    EXPECT_EQ(got.size, c.size) << testing::PrintToString(c.bytes);
    EXPECT_EQ(got.text, c.text) << testing::PrintToString(c.bytes);
  }
  memo.clear();
  EXPECT_EQ(memo.find(word({0x48, 0x89, 0xe5})).size, 0u);
}

TEST(DecodeMemo, ASetKeepsTheTwoMetLast) {
  // Instructions with the same first four bytes share a set.
  const std::uint64_t a = word({0x11, 0x22, 0x33, 0x44, 0x01});
  const std::uint64_t b = word({0x11, 0x22, 0x33, 0x44, 0x02});
  const std::uint64_t c = word({0x11, 0x22, 0x33, 0x44, 0x03});
  DecodeMemo memo;
  memo.put(a, 5, 1);
  memo.put(b, 5, 2);
  EXPECT_EQ(memo.find(a).text, 1u);  // a is now the one met last
  memo.put(c, 5, 3);                 // in place of b
  EXPECT_EQ(memo.find(a).size, 5u);
  EXPECT_EQ(memo.find(b).size, 0u);
  EXPECT_EQ(memo.find(c).text, 3u);
}

}  // namespace
