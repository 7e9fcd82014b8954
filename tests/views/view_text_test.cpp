// The pieces both views share: colour conversion, visible texts, addresses,
// the colour summary.
#include <gtest/gtest.h>

#include <string>

#include "host/views/views.h"
#include "tests/views/view_fixture.h"

namespace {

using namespace glimra_host;

// Red is in the lowest byte of a stored colour and blue in the third: 0x123456 splits into red
// 0x56, green 0x34 and blue 0x12, hence "#563412". Darkness is not a plain sum of the channels,
// since full blue counts as dark while full red and full green do not.
TEST(ScreenColour, StoredBbggrrBecomesRgb) {
  struct Case {
    std::uint32_t stored;
    const char* css;
    bool dark;
  };
  const Case cases[] = {
      {0x0000ff, "#ff0000", false},  // a rule colour 0000FF is red on screen
      {0x00ff00, "#00ff00", false}, {0xff0000, "#0000ff", true},    {0x123456, "#563412", true},
      {0x000080, "#800000", true},  {0xffffff, "#ffffff", false},   {0x000000, "#000000", true},
      {0x80ffff, "#ffff80", false}, {0x01ff8040, "#4080ff", false},  // bits above the colour are ignored
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.css);
    Rgb rgb = screen_colour(c.stored);
    EXPECT_EQ(css_hex(rgb), c.css);
    EXPECT_EQ(is_dark(rgb), c.dark);
  }
  // The channels are also checked directly, because a swap in screen_colour could be undone by the
  // same swap in css_hex.
  Rgb red = screen_colour(0x0000ff);
  EXPECT_EQ(red.red, 255);
  EXPECT_EQ(red.green, 0);
  EXPECT_EQ(red.blue, 0);
}

// The code is padded to six digits but not masked: 0x1000000 keeps its seventh digit, whereas
// screen_colour ignores the bits above the low 24.
TEST(ColourCode, WritesTheStoredValueAsTheListingDoes) {
  EXPECT_EQ(colour_code(0x0000ff), "0x0000ff");
  EXPECT_EQ(colour_code(0), "0x000000");
  EXPECT_EQ(colour_code(0xabcdef), "0xabcdef");
  EXPECT_EQ(colour_code(0x1000000), "0x1000000");
}

TEST(VisibleText, ShowsEveryByteAsValidUtf8) {
  struct Case {
    // A std::string, not a const char*, so that a case can hold a NUL.
    std::string bytes;
    std::string shown;
  };
  const Case cases[] = {
      {"mov", "mov"},
      {"[eax+ebx*4], 0x10", "[eax+ebx*4], 0x10"},
      {"", ""},
      {std::string("a\0b", 3), "a\\x00b"},
      {"\x1b[31mred", "\\x1b[31mred"},
      {"tab\there\nline\r", "tab\\x09here\\x0aline\\x0d"},
      {"\x7f", "\\x7f"},
      {"C:\\dir", "C:\\\\dir"},  // a literal backslash cannot pass for an escape
      {"\\x00", "\\\\x00"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},            // é
      {"\xe2\x82\xac", "\xe2\x82\xac"},          // €
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},  // U+1F600
      {"\xff", "\\xff"},
      {"a\x80z", "a\\x80z"},  // lone continuation byte
      {"\xc3", "\\xc3"},      // sequence cut short at the end
      {"\xc3(", "\\xc3("},
      {"\xc0\xaf", "\\xc0\\xaf"},                    // overlong '/'
      {"\xe0\x80\xaf", "\\xe0\\x80\\xaf"},           // overlong, three bytes
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},           // a UTF-16 surrogate
      {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xf8\x88\x80\x80\x80", "\\xf8\\x88\\x80\\x80\\x80"},
      {"\xc2\x85", "\\u0085"},                        // C1 control NEL
      {"abc\xe2\x80\xaexe.txt", "abc\\u202exe.txt"},  // right-to-left override
      {"\xe2\x80\x8b", "\\u200b"},                    // zero-width space
      {"\xef\xbb\xbf", "\\ufeff"},                    // byte order mark
      {"\xe2\x80\xa8", "\\u2028"},                    // line separator
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(visible_text(c.bytes), c.shown);
  }
}

// Listing addresses are padded to the database's width, 8 digits for 32 bits and 16 for 64, which
// keeps the columns aligned. hex_address takes no database and does not pad.
TEST(Addresses, PrintInTheDatabaseWidth) {
  Database db32;
  db32.bits = 32;
  Database db64;
  db64.bits = 64;
  EXPECT_EQ(listing_address(db32, 0x401000), "00401000");
  EXPECT_EQ(listing_address(db32, 0xffffffff), "ffffffff");
  EXPECT_EQ(listing_address(db64, 0x401000), "0000000000401000");
  EXPECT_EQ(listing_address(db64, 0xffffffffffffffffull), "ffffffffffffffff");
  EXPECT_EQ(hex_address(0x401000), "0x401000");
  EXPECT_EQ(hex_address(0), "0x0");
}

// Groups are counted from the right, so the first may be shorter, as in 1,234,567. The last case
// is the largest 64-bit value.
TEST(GroupDigits, PutsCommasBetweenThousands) {
  EXPECT_EQ(group_digits(0), "0");
  EXPECT_EQ(group_digits(999), "999");
  EXPECT_EQ(group_digits(1000), "1,000");
  EXPECT_EQ(group_digits(20000), "20,000");
  EXPECT_EQ(group_digits(1234567), "1,234,567");
  EXPECT_EQ(group_digits(18446744073709551615ull), "18,446,744,073,709,551,615");
}

// Ties are ordered by stored value, not by address: 0x000080 on item 5 comes before 0x00ff00 on
// item 2. The counts cover the whole sample: 2 red, 3 other colours with 1 each and 2 uncoloured
// make 7 items.
TEST(ColourSummary, CountsItemsByColourMostFirst) {
  Database db = glimra_test::sample_database();
  ColourSummary summary = summarise_colours(db);
  EXPECT_EQ(summary.uncoloured, 2u);
  // This has to be an ASSERT, since the lines below index four entries.
  ASSERT_EQ(summary.colours.size(), 4u);
  EXPECT_EQ(summary.colours[0].colour, 0x0000ffu);
  EXPECT_EQ(summary.colours[0].items, 2u);
  // An index into the database's items, not an address: red is on items 0 and 3, and the lower one
  // is kept.
  EXPECT_EQ(summary.colours[0].first_item, 0u);
  // Equal counts: ascending stored value.
  EXPECT_EQ(summary.colours[1].colour, 0x000080u);
  EXPECT_EQ(summary.colours[1].first_item, 5u);
  EXPECT_EQ(summary.colours[2].colour, 0x00ff00u);
  EXPECT_EQ(summary.colours[3].colour, 0xff0000u);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(summary.colours[i].items, 1u);

  Database empty;
  ColourSummary none = summarise_colours(empty);
  EXPECT_TRUE(none.colours.empty());
  EXPECT_EQ(none.uncoloured, 0u);
}

}  // namespace
