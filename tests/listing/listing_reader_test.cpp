// Reading listings: what a line means, and one message with the right line
// number for every way a line can break the format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/listing/listing_reader.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::Database;
using glimra_host::ItemKind;
using glimra_host::ListingError;
using glimra_host::read_listing;

// A failed read is recorded with EXPECT and not ASSERT, because gtest's ASSERT macros return
// without a value and so need a void function. The test therefore goes on with whatever the
// database holds, which is why callers check sizes with ASSERT before they index.
Database read_ok(const std::string& text) {
  Database db;
  ListingError error;
  EXPECT_TRUE(read_listing(text, db, error)) << error.line << ": " << error.message;
  return db;
}

struct BrokenCase {
  std::string text;
  std::size_t line;
  std::string message;
};

TEST(ListingReader, EveryBrokenLineIsReportedWithItsLine) {
  const std::vector<BrokenCase> cases = {
      // Directives and fields.
      {"code 0x1000 1 nop\nlabel 0x1000\n", 2, "unknown directive \"label\""},
      {"code 0x1000 4\n", 1, "code: missing MNEMONIC"},
      {"code 0x1000\n", 1, "code: missing SIZE"},
      {"data\n", 1, "data: missing ADDR"},
      {"inf 0x1000\n", 1, "inf: missing END"},
      {"code 0x1000 1 nop\ncolour 0x1000\n", 2, "colour: missing COLOUR"},
      {"func 0x1000\n", 1, "func: missing END"},
      {"entry\n", 1, "entry: missing ADDR"},
      {"data 0x1000 4 a b\n", 1, "data: extra field \"b\""},
      {"entry 0x1000 0x2000\n", 1, "entry: extra field \"0x2000\""},
      {"inf 0x1000 0x2000 0x3000\n", 1, "inf: extra field \"0x3000\""},
      {"func 0x1000 0x1010 main loop\n", 1, "func: extra field \"loop\""},
      {"code 0x1000 1 nop\ncolour 0x1000 0xff red\n", 2, "colour: extra field \"red\""},
      {"bits 32 64\n", 1, "bits: extra field \"64\""},
      // Numbers.
      {"code 0x10g0 4 nop\n", 1, "code: bad number \"0x10g0\" for ADDR"},
      {"code 0x1000 -4 nop\n", 1, "code: bad number \"-4\" for SIZE"},
      {"code 0x 4 nop\n", 1, "code: bad number \"0x\" for ADDR"},
      {"inf 1000a 0x2000\n", 1, "inf: bad number \"1000a\" for LOW"},
      {"data 0x1000 99999999999999999999\n", 1, "data: SIZE 99999999999999999999 does not fit 64 bits"},
      {"entry 0x10000000000000000\n", 1, "entry: ADDR 0x10000000000000000 does not fit 64 bits"},
      {"bits 32\ncode 0x100000000 1 nop\n", 2, "code: address 0x100000000 does not fit 32 bits"},
      {"bits 32\nentry 0x100000000\n", 2, "entry: address 0x100000000 does not fit 32 bits"},
      {"bits 32\nfunc 0x1000 0x100000000\n", 2, "func: address 0x100000000 does not fit 32 bits"},
      {"bits 32\ninf 0 0x100000000\n", 2, "inf: address 0x100000000 does not fit 32 bits"},
      // Texts.
      {"data 0x1000 4 \"a\\qb\"\n", 1, "data: bad escape \"\\q\" in TEXT"},
      {"data 0x1000 4 \"a\\x4\"\n", 1, "data: bad escape \"\\x4\" in TEXT"},
      {"data 0x1000 4 \"a\\xg1\"\n", 1, "data: bad escape \"\\x\" in TEXT"},
      {"code 0x1000 4 \"mov\n", 1, "code: quoted MNEMONIC is not closed"},
      {"data 0x1000 4 \"ab\\\"\n", 1, "data: quoted TEXT is not closed"},
      {"data 0x1000 4 \"ab\\", 1, "data: quoted TEXT is not closed"},
      {"func 0x1000 0x1010 \"main\n", 1, "func: quoted NAME is not closed"},
      {"data 0x1000 4 \"a\"b\n", 1, "data: no blank after the closing quote of TEXT"},
      // Items, functions and colours.
      {"bits 32\ncode 0x1000 4 nop\ncode 0x1002 4 nop\n", 3, "overlapping items at 0x1002"},
      {"code 0x1000 4 nop\ncode 0x1000 1 nop\n", 2, "overlapping items at 0x1000"},
      {"code 0x2000 4 a\ncode 0x1000 2 b\ncode 0x1ffe 4 c\n", 3, "overlapping items at 0x1ffe"},
      {"code 0x2000 4 a\ncode 0x1000 0x2000 b\ncode 0x3000 4 c\n", 2, "overlapping items at 0x1000"},
      {"func 0x1000 0x1010\nfunc 0x100f 0x1020\n", 2, "overlapping functions at 0x100f"},
      {"func 0x2000 0x2010\nfunc 0x1000 0x2001\n", 2, "overlapping functions at 0x1000"},
      {"code 0x1000 0 nop\n", 1, "item of size 0 at 0x1000"},
      {"bits 32\ncode 0xfffffffe 2 nop\n", 2,
       "item at 0xfffffffe of size 2 ends beyond the 32-bit address space"},
      {"code 0xffffffffffffffff 1 nop\n", 1,
       "item at 0xffffffffffffffff of size 1 ends beyond the 64-bit address space"},
      {"inf 0x1000 0x1010\ndata 0x100e 4\n", 2, "item at 0x100e is outside [0x1000, 0x1010)"},
      {"inf 0x1000 0x1010\ndata 0xfff 1\n", 2, "item at 0xfff is outside [0x1000, 0x1010)"},
      {"data 0x1000 4\ndata 0xff0 4\ninf 0x1000 0x2000\n", 2, "item at 0xff0 is outside [0x1000, 0x2000)"},
      {"code 0x1000 4 nop\ncolour 0x1004 0xff\n", 2, "colour at 0x1004 is on no item"},
      {"inf 0 0x2000\ncolour 0x1000 0xff\n", 2, "colour at 0x1000 is on no item"},
      {"code 0x1000 4 nop\ncolour 0x1000 0x1000000\n", 2,
       "colour: 0x1000000 is not a colour (0 to 0xffffff)"},
      {"func 0x1000 0x1000\n", 1, "func: END 0x1000 is not above START 0x1000"},
      {"func 0x1000 0xfff\n", 1, "func: END 0xfff is not above START 0x1000"},
      // The one-off directives.
      {"code 0x1000 1 nop\nbits 32\n", 2, "bits must come before any other directive"},
      {"bits 16\n", 1, "bits: the width must be 32 or 64"},
      {"bits 32\n\nbits 32\n", 3, "duplicate bits line (first on line 1)"},
      {"inf 0 0x10\ninf 0 0x10\n", 2, "duplicate inf line (first on line 1)"},
      {"entry 0\n# note\nentry 0\n", 3, "duplicate entry line (first on line 1)"},
      {"inf 0x2000 0x1000\n", 1, "inf: LOW 0x2000 is above END 0x1000"},
      {"", 0, "no items and no inf line"},
      {"bits 32\n# nothing else\n\n", 0, "no items and no inf line"},
  };
  // Each case gets a new database and error, so nothing left by one failure can satisfy the next.
  // The three checks are not fatal and print the text, so a wrong line and a wrong message both
  // show up in one run.
  for (const BrokenCase& c : cases) {
    Database db;
    ListingError error;
    EXPECT_FALSE(read_listing(c.text, db, error)) << c.text;
    EXPECT_EQ(error.line, c.line) << c.text;
    EXPECT_EQ(error.message, c.message) << c.text;
  }
}

TEST(ListingReader, LinesAndFields) {
  // The text mixes both line endings, a line holding just a tab, an upper-case 0X and a last line
  // without a line feed. 4100 is decimal for 0x1004, which is where the item at 0x1002 of size 2
  // ends, so the two touch without overlapping.
  Database db = read_ok(
      "  # a note\r\n"
      "bits 32\r\n"
      "\r\n"
      "\t\r\n"
      "  code\t0x1000  2\tmov   a ,b  \r\n"
      "data 0X1002 2\n"
      "data 4100 3 \"a\\\"b\\\\c\\td\\x41\\x00z\"\n"
      "code 0x1010 1 \"\" x\n"
      "code 0x1011 1 \"two words\"\n"
      "func 0x1000 0x1010 \"main loop\"\n"
      "func 0x1010 0x1012 helper");
  EXPECT_EQ(db.bits, 32u);
  EXPECT_EQ(db.low, 0x1000u);
  // The last item starts at 0x1011 with size 1, which gives 0x1012 as the exclusive end.
  EXPECT_EQ(db.end, 0x1012u) << "without inf: the first start and the last end";
  EXPECT_FALSE(db.entry.has_value());
  // Fatal, because the checks below index up to items[4].
  ASSERT_EQ(db.items.size(), 5u);
  EXPECT_EQ(db.items[0].kind, ItemKind::Code);
  EXPECT_EQ(glimra_host::item_text(db, db.items[0]), "mov");
  // The first field after the size is the mnemonic and the rest of the line is split into
  // operands, so "a ,b" gives a and b with their blanks trimmed. The extra parentheses keep the
  // commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(glimra_host::item_operands(db, 0), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(db.items[1].kind, ItemKind::Data);
  EXPECT_EQ(glimra_host::item_text(db, db.items[1]), "");
  EXPECT_EQ(db.items[2].start, 4100u);
  // The length is given because the text holds a zero byte: built from the bare literal, the
  // string would stop after the 9 characters before it and lose the z.
  EXPECT_EQ(glimra_host::item_text(db, db.items[2]), std::string("a\"b\\c\tdA\0z", 10));
  // A quoted empty mnemonic still takes up its field, so the x after it is read as an operand and
  // not as the mnemonic.
  EXPECT_EQ(glimra_host::item_text(db, db.items[3]), "");
  EXPECT_EQ(glimra_host::item_operands(db, 3), (std::vector<std::string>{"x"}));
  EXPECT_EQ(glimra_host::item_text(db, db.items[4]), "two words");
  EXPECT_TRUE(glimra_host::item_operands(db, 4).empty());
  ASSERT_EQ(db.functions.size(), 2u);
  EXPECT_EQ(db.functions[0].name, "main loop");
  EXPECT_EQ(db.functions[1].name, "helper");
}

TEST(ListingReader, LinesInAnyOrderAreSorted) {
  // The first colour line comes before the item it colours, and inf comes after items and
  // functions, so none of these can be judged until the whole text has been read. Both colours
  // fall inside the item [0x1000, 0x1004), hence they compete for the same one.
  Database db = read_ok(
      "colour 0x1001 0xff\n"
      "code 0x1004 2 b\n"
      "func 0x1004 0x1010\n"
      "entry 0x1004\n"
      "code 0x1000 4 a\n"
      "func 0x1000 0x1004 first\n"
      "inf 0x1000 0x1010\n"
      "colour 0x1003 0xfffae6\n");
  ASSERT_EQ(db.items.size(), 2u);
  EXPECT_EQ(db.items[0].start, 0x1000u);
  EXPECT_EQ(glimra_host::item_text(db, db.items[0]), "a");
  EXPECT_EQ(db.items[0].colour, 0xfffae6u) << "a later colour line wins";
  EXPECT_EQ(db.items[1].colour, glimra_host::no_colour);
  EXPECT_EQ(db.functions[0].name, "first");
  EXPECT_EQ(db.low, 0x1000u);
  // The items end at 0x1006; the higher end is the one the inf line states.
  EXPECT_EQ(db.end, 0x1010u);
  // The entry is optional, and an empty optional compares unequal to any value, so this also
  // proves that it was set.
  EXPECT_EQ(db.entry, 0x1004u);
  // Without a bits line the width is 64.
  EXPECT_EQ(db.bits, 64u);
}

TEST(ListingReader, OperandsSplitAtCommasOutsideBrackets) {
  // Blank text gives no operands at all, but once there is a comma each side counts, even when
  // empty: "a," gives a and an empty one. Brackets of all three kinds nest, so the comma in #(4,2)
  // stays inside [sp, ...]. A closing bracket that was never opened does not upset the depth, and
  // "a], b" still splits.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"   ", {}},
      {"eax", {"eax"}},
      {"[a, b], (c,d), {e, f}, g ,  h  ", {"[a, b]", "(c,d)", "{e, f}", "g", "h"}},
      {"dword ptr [eax+ecx*4], 0x10", {"dword ptr [eax+ecx*4]", "0x10"}},
      {"{r0, [r1]}, [sp, #(4,2)]", {"{r0, [r1]}", "[sp, #(4,2)]"}},
      {"a], b", {"a]", "b"}},
      {"a, , b", {"a", "", "b"}},
      {"a,", {"a", ""}},
      {"\ta\t,\tb c\t", {"a", "b c"}},
  };
  for (const auto& [text, expected] : cases) {
    // New for each case, so the result does not depend on whether split_operands clears the vector
    // or appends to it.
    std::vector<std::string_view> operands;
    glimra_host::split_operands(text, operands);
    // The views are copied into strings because a vector of views cannot be compared with a vector
    // of strings.
    EXPECT_EQ(std::vector<std::string>(operands.begin(), operands.end()), expected) << text;
  }
}

TEST(ListingReader, FileErrorsNameTheFileAndLine) {
  glimra_test::TempDir dir;
  Database db;
  std::string error;
  std::string path = dir.write("db.lst", "bits 64\ncode 0x1000 4 nop\ncode 0x1002 1 nop\n");
  EXPECT_FALSE(glimra_host::load_listing_file(path, db, error));
  EXPECT_EQ(error, path + ":3: overlapping items at 0x1002");

  path = dir.write("empty.lst", "");
  EXPECT_FALSE(glimra_host::load_listing_file(path, db, error));
  EXPECT_EQ(error, path + ": no items and no inf line");

  EXPECT_FALSE(glimra_host::load_listing_file(dir.file("missing.lst"), db, error));
  EXPECT_EQ(error, dir.file("missing.lst") + ": cannot open: No such file or directory");

  // On Linux a directory can be opened for reading and only the read itself fails, so this reaches
  // the "cannot read" message and not "cannot open".
  EXPECT_FALSE(glimra_host::load_listing_file(dir.path(), db, error));
  EXPECT_EQ(error, dir.path() + ": cannot read: Is a directory");

  path = dir.write("good.lst", "bits 32\ndata 0x10 2 x");
  ASSERT_TRUE(glimra_host::load_listing_file(path, db, error)) << error;
  // The same database has been through four failed loads by now; a count of 1 shows that none of
  // their items remain in it.
  EXPECT_EQ(db.items.size(), 1u);
}

}  // namespace
