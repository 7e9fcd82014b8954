// The text listing: a colour column when written to a file, 24-bit terminal
// colours when written to a terminal.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "host/views/listing_view.h"
#include "tests/views/view_fixture.h"

namespace {

using namespace glimra_host;

std::string render(const Database& db, bool terminal) {
  std::ostringstream out;
  render_listing_view(db, out, terminal);
  return out.str();
}

TEST(ListingView, FileHasAColourColumn) {
  const std::string expected =
      "; Glimra listing view\n"
      "; 32-bit database, addresses 0x401000 to 0x401100 (end excluded), entry 0x401000\n"
      "; 7 items in 2 functions\n"
      "; items by colour (stored 0xBBGGRR, as the listing's colour lines; then as shown):\n"
      ";   0x0000ff  #ff0000  2 items, first at 0x401000\n"
      ";   0x000080  #800000  1 item, first at 0x401020\n"
      ";   0x00ff00  #00ff00  1 item, first at 0x401003\n"
      ";   0xff0000  #0000ff  1 item, first at 0x401010\n"
      ";   no colour           2 items\n"
      "\n"
      "; function main  [0x401000, 0x401010)\n"
      "00401000  0x0000ff  push     ebp\n"
      "00401001  -         mov      ebp, esp\n"
      "00401003  0x00ff00  call     <img src=x onerror=\"document.title='pwned'\">\n"
      "00401008  0x0000ff  ret\n"
      "\n"
      "; function <script>document.title='pwned'</script>  [0x401010, 0x401020)\n"
      "00401010  0xff0000  nop\n"
      "\n"
      "; outside functions\n"
      "00401020  0x000080  A&B\"\\x00\\x1b[31m\\xff\n"
      "00401024  -         dd 0\n";
  EXPECT_EQ(render(glimra_test::sample_database(), false), expected);
}

// --view: the items that start in the range and the functions that overlap
// it, with the summary counting only them.
TEST(ListingView, AScopeShowsItsItemsAndFunctionsOnly) {
  std::ostringstream out;
  render_listing_view(glimra_test::sample_database(), out, false, ViewScope{0x401003, 0x401011, false});
  const std::string expected =
      "; Glimra listing view\n"
      "; 32-bit database, addresses 0x401000 to 0x401100 (end excluded), entry 0x401000\n"
      "; this view: 0x401003 to 0x401011 (end excluded)\n"
      "; 3 items in 2 functions\n"
      "; items by colour (stored 0xBBGGRR, as the listing's colour lines; then as shown):\n"
      ";   0x0000ff  #ff0000  1 item, first at 0x401008\n"
      ";   0x00ff00  #00ff00  1 item, first at 0x401003\n"
      ";   0xff0000  #0000ff  1 item, first at 0x401010\n"
      ";   no colour           0 items\n"
      "\n"
      "; function main  [0x401000, 0x401010)\n"
      "00401003  0x00ff00  call     <img src=x onerror=\"document.title='pwned'\">\n"
      "00401008  0x0000ff  ret\n"
      "\n"
      "; function <script>document.title='pwned'</script>  [0x401010, 0x401020)\n"
      "00401010  0xff0000  nop\n";
  EXPECT_EQ(out.str(), expected);
  // A scope in which no item starts: the header alone.
  std::ostringstream empty;
  render_listing_view(glimra_test::sample_database(), empty, false, ViewScope{0x401011, 0x401020, false});
  EXPECT_NE(empty.str().find("; 0 items in 1 functions\n"), std::string::npos) << empty.str();
}

TEST(ListingView, TerminalDrawsLinesOnTheirColour) {
  std::string text = render(glimra_test::sample_database(), true);
  // Red (stored 0x0000ff) with black text; dark red with white text; no column.
  EXPECT_NE(text.find("\x1b[48;2;255;0;0m\x1b[38;2;0;0;0m00401000  push     ebp\x1b[K\x1b[0m\n"),
            std::string::npos);
  EXPECT_NE(text.find("\x1b[48;2;0;0;255m\x1b[38;2;255;255;255m00401010  nop\x1b[K\x1b[0m\n"),
            std::string::npos);
  EXPECT_NE(text.find("\x1b[48;2;128;0;0m\x1b[38;2;255;255;255m00401020  A&B\"\\x00\\x1b[31m"
                      "\\xff\x1b[K\x1b[0m\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n00401001  mov      ebp, esp\n"), std::string::npos);
  // The summary shows a swatch of each colour.
  EXPECT_NE(text.find(";   \x1b[48;2;255;0;0m\x1b[38;2;0;0;0m    \x1b[0m 0x0000ff  #ff0000  2 items"),
            std::string::npos);
  // Every escape byte is one of ours: the data text's ESC was shown as \x1b.
  std::size_t escapes = 0;
  for (char c : text) escapes += c == '\x1b';
  EXPECT_EQ(escapes, 4u * 3 + 5u * 4);  // 3 per swatch, 4 per coloured line
}

TEST(ListingView, SixtyFourBitAddressesAndNoFunctions) {
  Database db;
  db.bits = 64;
  DatabaseBuilder build(db);
  build.add_code(0x7ff000001000, 4, "ldr", {"x0", "[x1, #8]"});
  build.add_code(0x7ff000001004, 4, "ret", {});
  db.low = 0x7ff000001000;
  db.end = 0x7ff000001008;
  std::string text = render(db, false);
  EXPECT_NE(text.find("; 64-bit database, addresses 0x7ff000001000 to 0x7ff000001008 (end "
                      "excluded)\n; 2 items in 0 functions\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n\n00007ff000001000  -         ldr      x0, [x1, #8]\n"
                      "00007ff000001004  -         ret\n"),
            std::string::npos);
  EXPECT_EQ(text.find("outside functions"), std::string::npos);
}

}  // namespace
