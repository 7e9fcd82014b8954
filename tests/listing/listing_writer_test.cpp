// The canonical listing: its exact form, and that it reads back to the same
// database.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/listing/listing_reader.h"
#include "host/listing/listing_writer.h"
#include "tests/support/leaving_fifo_reader.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::Database;

Database read_ok(const std::string& text) {
  Database db;
  glimra_host::ListingError error;
  EXPECT_TRUE(glimra_host::read_listing(text, db, error)) << error.line << ": " << error.message;
  return db;
}

// Returns the text even when writing failed, with the failure already recorded, so a caller's
// comparison then shows how far the writer got.
std::string canonical(const Database& db) {
  std::string text;
  std::string error;
  EXPECT_TRUE(glimra_host::listing_text(db, text, error)) << error;
  return text;
}

// Field-by-field comparison, so that a mismatch names the field that differs. The size checks are
// fatal to guard the indexing after them, but ASSERT leaves just this function, and the calling
// test carries on.
void expect_same_database(const Database& a, const Database& b) {
  EXPECT_EQ(a.bits, b.bits);
  EXPECT_EQ(a.low, b.low);
  EXPECT_EQ(a.end, b.end);
  EXPECT_EQ(a.entry, b.entry);
  ASSERT_EQ(a.functions.size(), b.functions.size());
  for (std::size_t i = 0; i < a.functions.size(); ++i) {
    EXPECT_EQ(a.functions[i].start, b.functions[i].start);
    EXPECT_EQ(a.functions[i].end, b.functions[i].end);
    EXPECT_EQ(a.functions[i].name, b.functions[i].name);
  }
  ASSERT_EQ(a.items.size(), b.items.size());
  for (std::size_t i = 0; i < a.items.size(); ++i) {
    EXPECT_EQ(a.items[i].start, b.items[i].start);
    EXPECT_EQ(a.items[i].size, b.items[i].size);
    EXPECT_EQ(a.items[i].kind, b.items[i].kind);
    EXPECT_EQ(a.items[i].colour, b.items[i].colour);
    // Texts and operands are fetched through each item's own database: an item is passed together
    // with the database it came from, never with the other one.
    EXPECT_EQ(glimra_host::item_text(a, a.items[i]), glimra_host::item_text(b, b.items[i]));
    EXPECT_EQ(glimra_host::item_operands(a, i), glimra_host::item_operands(b, i));
  }
}

TEST(ListingWriter, CanonicalFormOfASmallListing) {
  // Each line departs from the canonical form in some way or tests an edge of it. 4096 is 0x1000
  // in decimal, colour 0x1005 points into the middle of the item at 0x1004, and colour 0 is a real
  // colour that must not be confused with having none. A # that begins a TEXT field is text and
  // starts no note.
  const std::string input =
      "# out of order, with odd spacing and upper-case hexadecimal\n"
      "bits 32\n"
      "colour 0x1005 0XFFFAE6\n"
      "code 0X1004   2  \"x y\"  a ,b\n"
      "func 0x1010 0x1020\n"
      "entry 4096\n"
      "func 0x1000 0x1010 \"main loop\"\n"
      "data 0x1008 4\n"
      "code 0x1000 4 mov eax, [ebx+4]\n"
      "inf 0x1000 0x1100\n"
      "data 0x100c 4 \"\\x7f\\xC3\\xa9\\t\\\\\\\"\"\n"
      "code 0x1010 1 \"\"\n"
      "colour 0x1010 0\n"
      "data 0x1011 1 #x\n";
  // The order is fixed: bits, inf, entry, functions, items, colours, with addresses rising within
  // each group. Colours are written at the start of their item, so 0x1005 comes out as 0x1004, and
  // operands are joined with a comma and one blank.
  const std::string expected =
      "bits 32\n"
      "inf 0x1000 0x1100\n"
      "entry 0x1000\n"
      "func 0x1000 0x1010 \"main loop\"\n"
      "func 0x1010 0x1020\n"
      "code 0x1000 4 mov eax, [ebx+4]\n"
      "code 0x1004 2 \"x y\" a, b\n"
      "data 0x1008 4\n"
      "data 0x100c 4 \"\\x7f\\xc3\\xa9\\t\\\\\\\"\"\n"
      "code 0x1010 1 \"\"\n"
      "data 0x1011 1 #x\n"
      "colour 0x1004 0xfffae6\n"
      "colour 0x1010 0x0\n";
  Database db = read_ok(input);
  EXPECT_EQ(canonical(db), expected);
  Database again = read_ok(expected);
  expect_same_database(db, again);
  // Writing the canonical text again must change nothing, which shows that the form is stable and
  // not just equivalent.
  EXPECT_EQ(canonical(again), expected);
}

TEST(ListingWriter, TextFieldsAreQuotedOnlyWhenTheyMustBe) {
  // Quotes appear for an empty text, a blank, a quote, a backslash, a control byte or a byte from
  // 0x7f up. A tab has its own short escape, while the others take \x with two digits, so é in
  // UTF-8 becomes two escapes, \xc3 and \xa9. The text with the zero byte needs its length, or it
  // would end after the a.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"mov", "mov"},
      {"dd.w", "dd.w"},
      {"#x", "#x"},
      {"", "\"\""},
      {"a b", "\"a b\""},
      {"a\tb", "\"a\\tb\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {std::string("a\0b", 3), "\"a\\x00b\""},
      {"\x01\x1f\x7f", "\"\\x01\\x1f\\x7f\""},
      {"\xc3\xa9", "\"\\xc3\\xa9\""},
  };
  for (const auto& [text, field] : cases) {
    std::string out;
    glimra_host::append_text_field(out, text);
    EXPECT_EQ(out, field);
    // And the field reads back as the text.
    Database db = read_ok("data 0x10 1 " + out + "\n");
    EXPECT_EQ(glimra_host::item_text(db, db.items[0]), text) << field;
  }
}

TEST(ListingWriter, WhatAListingCannotSayIsRefused) {
  struct Case {
    // Views of string literals, which live as long as the program, so the cases can hold them
    // without owning any text.
    std::vector<std::string_view> operands;
    std::uint32_t colour;
  };
  const std::vector<Case> cases = {
      {{""}, glimra_host::no_colour},      // one empty operand reads back as none
      {{" a"}, glimra_host::no_colour},    // blanks around an operand are trimmed
      {{"a,b"}, glimra_host::no_colour},   // a comma outside brackets splits
      {{"a\nb"}, glimra_host::no_colour},  // a line feed ends the line
      {{"a\r"}, glimra_host::no_colour},   // a carriage return before the line feed goes
      {{"a"}, 0x1000000},                  // above 0xffffff
  };
  for (const Case& c : cases) {
    Database db;
    db.low = 0x10;
    db.end = 0x20;
    // The database is filled directly, since the reader would never produce such operands or such
    // a colour from a listing.
    glimra_host::DatabaseBuilder builder(db);
    builder.add_code(0x10, 1, "op", c.operands);
    // The colour is set after add_code, as the item does not exist before that call.
    db.items[0].colour = c.colour;
    std::string text;
    std::string error;
    EXPECT_FALSE(glimra_host::listing_text(db, text, error));
    // Just the substring 0x10 is looked for, so the wording of these messages can change without
    // touching the test.
    EXPECT_NE(error.find("0x10"), std::string::npos) << error;
  }
}

TEST(ListingWriter, SaveReplacesTheFileAndLeavesNothingElse) {
  glimra_test::TempDir dir;
  Database db = read_ok("bits 64\ncode 0x10 1 nop\n");
  std::string path = dir.write("db.lst", "old\n");
  std::string error;
  ASSERT_TRUE(glimra_host::save_listing(db, path, error)) << error;
  // The inf line was not in the input: it is written from the bounds the reader worked out, 0x10
  // and 0x10 + 1.
  EXPECT_EQ(glimra_test::read_file(path), "bits 64\ninf 0x10 0x11\ncode 0x10 1 nop\n");
  // With -A, ls also names dot files, so a temporary file left behind by the save would show up
  // whatever its name.
  std::string listing = "ls -A " + dir.path();
  FILE* pipe = popen(listing.c_str(), "r");
  char names[256] = {};
  std::size_t n = fread(names, 1, sizeof names - 1, pipe);
  pclose(pipe);
  EXPECT_EQ(std::string(names, n), "db.lst\n");

  EXPECT_FALSE(glimra_host::save_listing(db, dir.path(), error));
  EXPECT_EQ(error, dir.path() + ": could not save: Is a directory");
  EXPECT_FALSE(glimra_host::save_listing(db, path + "/x.lst", error));
  EXPECT_EQ(error, path + "/x.lst: could not save: Not a directory");
  // Both failed saves came after the good one, and the file must still hold what that one wrote.
  // The second even used the file's path as a directory.
  EXPECT_EQ(glimra_test::read_file(path), "bits 64\ninf 0x10 0x11\ncode 0x10 1 nop\n");
}

// A FIFO is written through; a reader that leaves early makes the save fail
// with EPIPE, in a process that has not set SIGPIPE aside as glimra-host
// does, instead of ending it.
TEST(ListingWriter, SaveIntoAFifoWhoseReaderLeavesFails) {
  glimra_test::TempDir dir;
  glimra_test::LeavingFifoReader reader(dir.file("pipe"));
  // Without the FIFO there would be nothing for the save to fail on, so the test stops here.
  ASSERT_TRUE(reader.made());
  const std::string& fifo = reader.path();
  Database db;
  glimra_host::DatabaseBuilder build(db);
  // Enough lines that the listing outgrows the pipe's buffer.
  for (std::uint64_t i = 0; i < 20000; ++i) build.add_code(0x1000 + i, 1, "nop", {});
  db.low = 0x1000;
  // The last item starts at 0x1000 + 19999 with size 1, so this is its exclusive end.
  db.end = 0x1000 + 20000;
  std::string error;
  // The result is kept and judged only after the wait, so the reader has finished before any
  // expectation is checked.
  const bool saved = glimra_host::save_listing(db, fifo, error);
  reader.wait();
  EXPECT_FALSE(saved);
  EXPECT_EQ(error, fifo + ": could not save: Broken pipe");
}

}  // namespace
