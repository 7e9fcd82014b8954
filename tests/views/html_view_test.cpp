// The HTML page: escaping of database texts, colour classes, the summary,
// and how a large database is cut.
#include <gtest/gtest.h>
#include <iconv.h>

#include <sstream>
#include <string>

#include "host/views/html_view.h"
#include "host/views/views.h"
#include "tests/views/view_fixture.h"

namespace {

using namespace glimra_host;

std::string render(const Database& db, const HtmlLimits& limits = {}) {
  std::ostringstream out;
  render_html_view(db, out, limits);
  return out.str();
}

std::size_t count(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t at = haystack.find(needle); at != std::string::npos;
       at = haystack.find(needle, at + needle.size()))
    ++n;
  return n;
}

// glibc's converter is the judge: it refuses any invalid UTF-8.
bool is_valid_utf8(const std::string& text) {
  iconv_t converter = iconv_open("UTF-8", "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string copy = text;
  std::string sink(text.size() + 16, '\0');
  char* in = copy.data();
  std::size_t in_left = copy.size();
  char* out = sink.data();
  std::size_t out_left = sink.size();
  std::size_t result = iconv(converter, &in, &in_left, &out, &out_left);
  iconv_close(converter);
  return result != static_cast<std::size_t>(-1) && in_left == 0;
}

// The <tr> of the item at this 32-bit address.
std::string row_of(const std::string& page, const std::string& address) {
  std::size_t at = page.find("id=\"a" + address + "\"");
  if (at == std::string::npos) return "";
  std::size_t begin = page.rfind("<tr", at);
  return page.substr(begin, page.find("</tr>", at) + 5 - begin);
}

// The class of the rule "tr.CLASS{...}" with this body, or "".
std::string style_class(const std::string& page, const std::string& body) {
  std::size_t at = page.find(body);
  if (at == std::string::npos) return "";
  std::size_t begin = page.rfind("tr.", at);
  if (begin == std::string::npos) return "";
  return page.substr(begin + 3, at - begin - 3);
}

TEST(HtmlEscape, EscapesTheCharactersThatHtmlReads) {
  EXPECT_EQ(html_escape("<script>&\"'</script>"), "&lt;script&gt;&amp;&quot;&#39;&lt;/script&gt;");
  EXPECT_EQ(html_escape("mov eax, [ebx]"), "mov eax, [ebx]");
  EXPECT_EQ(html_escape("caf\xc3\xa9"), "caf\xc3\xa9");
}

TEST(HtmlView, DatabaseTextsCannotInjectMarkup) {
  std::string page = render(glimra_test::sample_database());
  // The page's own self-test script is the only one; nothing else loads.
  EXPECT_EQ(count(page, "<script"), 1u);
  EXPECT_EQ(count(page, "<img"), 0u);
  EXPECT_NE(page.find("&lt;script&gt;document.title=&#39;pwned&#39;&lt;/script&gt;"), std::string::npos);
  EXPECT_NE(page.find("&lt;img src=x onerror=&quot;document.title=&#39;pwned&#39;&quot;&gt;"),
            std::string::npos);
  // NUL, the terminal escape and the invalid byte show as \xHH.
  EXPECT_NE(row_of(page, "00401020").find("A&amp;B&quot;\\x00\\x1b[31m\\xff"), std::string::npos);
  EXPECT_TRUE(is_valid_utf8(page));
  EXPECT_EQ(page.find('\0'), std::string::npos);
  EXPECT_EQ(page.find('\x1b'), std::string::npos);
}

TEST(HtmlView, IsSelfContained) {
  Database db;
  db.bits = 32;
  DatabaseBuilder build(db);
  build.add_code(0x1000, 2, "jmp", {"short loc_1000"});
  build.add_data(0x1002, 2, "dw 0");
  db.low = 0x1000;
  db.end = 0x1004;
  db.items[0].colour = 0x0000ff;
  db.functions.push_back(Function{0x1000, 0x1002, "start"});
  std::string page = render(db);
  EXPECT_NE(page.find("Content-Security-Policy\" content=\"default-src 'none';"), std::string::npos);
  for (const char* remote : {"http:", "https:", "//", "src=", "@import", "url("})
    EXPECT_EQ(page.find(remote), std::string::npos) << remote;
}

TEST(HtmlView, RowsCarryTheirScreenColour) {
  std::string page = render(glimra_test::sample_database());
  // Stored 0x0000ff is red; a dark colour gets white text.
  std::string red = style_class(page, "{background-color:#ff0000;color:#000000}");
  std::string dark = style_class(page, "{background-color:#800000;color:#ffffff}");
  ASSERT_NE(red, "");
  ASSERT_NE(dark, "");
  EXPECT_NE(row_of(page, "00401000").find("class=\"item " + red + "\""), std::string::npos);
  EXPECT_NE(row_of(page, "00401008").find("class=\"item " + red + "\""), std::string::npos);
  EXPECT_NE(row_of(page, "00401020").find("class=\"item " + dark + "\""), std::string::npos);
  EXPECT_NE(row_of(page, "00401001").find("class=\"item\""), std::string::npos);
  EXPECT_NE(row_of(page, "00401000").find("<td>push</td><td>ebp</td><td class=\"c\">0x0000ff</td>"),
            std::string::npos);
  EXPECT_NE(row_of(page, "00401001").find("<td>mov</td><td>ebp, esp</td>"), std::string::npos);
}

TEST(HtmlView, ListsItemsUnderTheirFunctions) {
  std::string page = render(glimra_test::sample_database());
  std::size_t main_head = page.find("<tr class=\"func\"><th colspan=\"4\">main<span");
  std::size_t hostile_head = page.find("<tr class=\"func\"><th colspan=\"4\">&lt;script&gt;");
  std::size_t outside_head = page.find("outside functions</th>");
  ASSERT_NE(main_head, std::string::npos);
  ASSERT_NE(hostile_head, std::string::npos);
  ASSERT_NE(outside_head, std::string::npos);
  EXPECT_LT(main_head, page.find("id=\"a00401000\""));
  EXPECT_LT(page.find("id=\"a00401008\""), hostile_head);
  EXPECT_LT(hostile_head, page.find("id=\"a00401010\""));
  EXPECT_LT(page.find("id=\"a00401010\""), outside_head);
  EXPECT_LT(outside_head, page.find("id=\"a00401020\""));
  EXPECT_NE(page.find("[0x401000, 0x401010)"), std::string::npos);
}

TEST(HtmlView, SummaryCountsEveryColour) {
  std::string page = render(glimra_test::sample_database());
  EXPECT_NE(page.find("32-bit database"), std::string::npos);
  EXPECT_NE(page.find("7 items in 2 functions"), std::string::npos);
  struct Case {
    const char* stored;
    const char* screen;
    const char* items;
    const char* first;
  };
  const Case cases[] = {
      {"0x0000ff", "#ff0000", "2", "<a href=\"#a00401000\">0x401000</a>"},
      {"0x00ff00", "#00ff00", "1", "<a href=\"#a00401003\">0x401003</a>"},
      {"0xff0000", "#0000ff", "1", "<a href=\"#a00401010\">0x401010</a>"},
      {"0x000080", "#800000", "1", "<a href=\"#a00401020\">0x401020</a>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    std::string row = std::string("<td class=\"code\">") + c.stored + "</td><td class=\"code\">" + c.screen +
                      "</td><td class=\"n\">" + c.items + "</td><td class=\"code\">" + c.first + "</td>";
    EXPECT_NE(page.find(row), std::string::npos);
  }
  EXPECT_NE(page.find("no colour</td><td class=\"n\">2</td>"), std::string::npos);
  EXPECT_EQ(page.find("id=\"cut-note\""), std::string::npos);
}

TEST(HtmlView, CutsAfterTheFirstItemsThenListsColouredOnes) {
  Database db = glimra_test::sample_database();
  HtmlLimits limits;
  limits.first_items = 2;
  limits.coloured_items = 1;
  limits.summary_colours = 2;
  std::string page = render(db, limits);
  // Items 0 and 1, then the first coloured item after them (2); 3..6 are left out.
  for (const char* shown : {"00401000", "00401001", "00401003"}) EXPECT_NE(row_of(page, shown), "") << shown;
  for (const char* left : {"00401008", "00401010", "00401020", "00401024"})
    EXPECT_EQ(row_of(page, left), "") << left;
  EXPECT_NE(page.find("This page lists the first 2 of 7 items, then only the coloured items "
                      "after them (1 of 4, the rarest colours first"),
            std::string::npos);
  EXPECT_NE(page.find("4 items are left out"), std::string::npos);
  EXPECT_NE(page.find("--listing FILE"), std::string::npos);
  EXPECT_NE(page.find("4 items left out, <code>0x401008</code> to <code>0x401024</code>"), std::string::npos);
  // The summary still counts the whole database; colours past its limit are
  // added up in one row, and a first item that is not listed is no link.
  EXPECT_NE(page.find("0x0000ff</td><td class=\"code\">#ff0000</td><td class=\"n\">2</td>"),
            std::string::npos);
  EXPECT_NE(page.find("2 more colours</td><td class=\"n\">2</td>"), std::string::npos);
  EXPECT_EQ(page.find("href=\"#a00401020\""), std::string::npos);
  EXPECT_NE(page.find("no colour</td><td class=\"n\">2</td>"), std::string::npos);
}

TEST(HtmlView, GapsBetweenColouredItemsAreMarked) {
  Database db;
  db.bits = 64;
  DatabaseBuilder build(db);
  for (std::uint64_t i = 0; i < 100; ++i) build.add_code(0x1000 + i, 1, "nop", {});
  db.low = 0x1000;
  db.end = 0x1064;
  db.items[50].colour = 0x0000ff;
  db.items[60].colour = 0x0000ff;
  HtmlLimits limits;
  limits.first_items = 10;
  std::string page = render(db, limits);
  EXPECT_NE(page.find("(all 2)"), std::string::npos);
  EXPECT_NE(page.find("40 items left out, <code>0x100a</code> to <code>0x1031</code>"), std::string::npos);
  EXPECT_NE(page.find("9 items left out, <code>0x1033</code> to <code>0x103b</code>"), std::string::npos);
  EXPECT_NE(page.find("39 items left out, <code>0x103d</code> to <code>0x1063</code>"), std::string::npos);
  EXPECT_NE(page.find("id=\"a0000000000001032\""), std::string::npos);
  EXPECT_NE(page.find("88 items are left out"), std::string::npos);
}

TEST(HtmlView, AMillionItemsMakeAPageOfBoundedSize) {
  Database db;
  db.bits = 64;
  DatabaseBuilder build(db);
  const std::uint64_t n = 1000000;
  for (std::uint64_t i = 0; i < n; ++i) build.add_code(0x400000 + 4 * i, 4, "add", {"eax", "1"});
  db.low = 0x400000;
  db.end = 0x400000 + 4 * n;
  for (std::uint64_t i = 0; i < n; i += 10) db.items[i].colour = 0x00ffff;
  db.functions.push_back(Function{0x400000, db.end, "huge"});
  std::string page = render(db);
  // 20,000 items, then 30,000 of the 98,000 coloured ones after them.
  EXPECT_EQ(count(page, "<tr class=\"item"), 50000u);
  EXPECT_LT(page.size(), 10u << 20);
  EXPECT_NE(page.find("the first 20,000 of 1,000,000 items"), std::string::npos);
  EXPECT_NE(page.find("(30,000 of 98,000, the rarest colours first"), std::string::npos);
  EXPECT_NE(page.find("950,000 items are left out"), std::string::npos);
  EXPECT_NE(page.find("0x00ffff</td><td class=\"code\">#ffff00</td><td class=\"n\">100,000</td>"),
            std::string::npos);
}

// A common colour past the first part must not crowd out a rare one: the
// budget goes rarest first, what is left is shared evenly, and the summary
// says how many rows of each colour the page holds.
TEST(HtmlView, ColouredRowsGoToTheRarestColoursFirst) {
  Database db;
  db.bits = 64;
  DatabaseBuilder build(db);
  for (std::uint64_t i = 0; i < 1000; ++i) build.add_code(0x1000 + i, 1, "nop", {});
  db.low = 0x1000;
  db.end = 0x1000 + 1000;
  const std::uint32_t common = 0x00ff00, middle = 0xff0000, rare = 0x0000ff;
  for (std::size_t i = 10; i < 1000; ++i) db.items[i].colour = common;  // 990 items from 0x100a
  for (std::size_t i : {500u, 600u, 700u, 800u, 900u, 950u}) db.items[i].colour = middle;
  for (std::size_t i : {990u, 999u}) db.items[i].colour = rare;  // the last two items
  HtmlLimits limits;
  limits.first_items = 10;
  limits.coloured_items = 100;
  std::string page = render(db, limits);

  struct Case {
    const char* address;
    bool shown;
  };
  // rare takes its 2, middle its 6, common the 92 left: its first 92 in address order.
  const Case cases[] = {{"00000000000013e7", true},  {"00000000000013de", true}, {"00000000000011f4", true},
                        {"00000000000013b6", true},  {"000000000000100a", true}, {"0000000000001065", true},
                        {"0000000000001066", false}, {"00000000000013dd", false}};
  for (const Case& c : cases) EXPECT_EQ(row_of(page, c.address) != "", c.shown) << c.address;
  EXPECT_EQ(count(page, "<tr class=\"item"), 110u);
  // Rows per colour in the summary; the common colour's first item is shown
  // and linked from "first at".
  EXPECT_NE(page.find("<td class=\"n\">982</td><td class=\"code\"><a href=\"#a000000000000100a\">"
                      "0x100a</a></td><td class=\"n\">92</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"n\">6</td><td class=\"code\"><a href=\"#a00000000000011f4\">0x11f4</a>"
                      "</td><td class=\"n\">6</td>"),
            std::string::npos);
  EXPECT_NE(page.find("<td class=\"n\">2</td><td class=\"code\"><a href=\"#a00000000000013de\">0x13de</a>"
                      "</td><td class=\"n\">2</td>"),
            std::string::npos);
}

// When more colours ask than the budget holds, each still gets its share in
// turn, rarest first, and none gets more than the budget.
TEST(HtmlView, ABudgetSmallerThanTheColoursGoesToTheRarest) {
  Database db;
  db.bits = 32;
  DatabaseBuilder build(db);
  for (std::uint64_t i = 0; i < 40; ++i) build.add_code(0x1000 + i, 1, "nop", {});
  db.low = 0x1000;
  db.end = 0x1000 + 40;
  // Colour k (1..4) on k * 2 items from item 0 on: colour 1 is rarest.
  std::size_t at = 0;
  for (std::uint32_t k = 1; k <= 4; ++k)
    for (std::uint32_t n = 0; n < 2 * k; ++n) db.items[at++].colour = k;
  HtmlLimits limits;
  limits.first_items = 0;
  limits.coloured_items = 5;
  std::string page = render(db, limits);
  // Colour 1 takes its 2; 3 left for colours 2, 3, 4: one each.
  EXPECT_EQ(count(page, "<tr class=\"item"), 5u);
  for (const char* shown : {"00001000", "00001001", "00001002", "00001006", "0000100c"})
    EXPECT_NE(row_of(page, shown), "") << shown;
}

// --view on the page: its items only, the same budget, and the range named.
TEST(HtmlView, AScopeShowsItsItemsOnly) {
  std::ostringstream out;
  render_html_view(glimra_test::sample_database(), out, {}, ViewScope{0x401010, 0x401024, false});
  const std::string page = out.str();
  for (const char* shown : {"00401010", "00401020"}) EXPECT_NE(row_of(page, shown), "") << shown;
  for (const char* left : {"00401000", "00401008", "00401024"}) EXPECT_EQ(row_of(page, left), "") << left;
  EXPECT_NE(
      page.find("this view: <code>0x401010</code> to <code>0x401024</code> (end excluded) &middot; 2 items "
                "in 1 function"),
      std::string::npos);
  EXPECT_EQ(page.find("left out"), std::string::npos);  // a gap before or after the view is no gap
}

TEST(HtmlView, EmptyDatabase) {
  Database db;
  db.low = 0x1000;
  db.end = 0x2000;
  std::string page = render(db);
  EXPECT_NE(page.find("The database has no items."), std::string::npos);
  EXPECT_NE(page.find("no colour</td><td class=\"n\">0</td>"), std::string::npos);
  EXPECT_NE(page.find("</html>"), std::string::npos);
}

}  // namespace
