// Opens the HTML view in headless Chromium and reads back what the browser
// made of it: the computed colours of highlighted rows and the hostile names
// shown as plain text. Saves a screenshot into the build tree.
#include <unistd.h>

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/views/views.h"
#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"
#include "tests/views/view_fixture.h"

namespace {

using glimra_test::TempDir;

std::string find_chromium() {
  for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
    if (access(candidate, X_OK) == 0) return candidate;
  return "";
}

// Runs Chromium headless on one URL with a fresh profile; a stuck browser is
// killed after 40 seconds.
glimra_test::HostResult run_chromium(const std::string& chromium, const TempDir& dir,
                                     const std::vector<std::string>& extra) {
  static int profiles = 0;
  std::string profile = dir.file("profile-" + std::to_string(profiles++));
  std::vector<std::string> args = {"--kill-after=5",
                                   "40",
                                   chromium,
                                   "--headless",
                                   "--no-sandbox",
                                   "--disable-gpu",
                                   "--disable-quic",
                                   "--no-first-run",
                                   "--disable-background-networking",
                                   "--disable-component-update",
                                   "--disable-sync",
                                   "--user-data-dir=" + profile};
  args.insert(args.end(), extra.begin(), extra.end());
  return glimra_test::run_program("/usr/bin/timeout", args);
}

std::string percent_decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

struct RowSeen {
  std::string background;
  std::string colour;
  std::string first_text;  // mnemonic, or a data item's text
  std::string operands;
};

struct PageSeen {
  std::map<std::string, std::string> facts;  // scripts, images, title
  std::vector<std::string> functions;
  std::map<std::string, RowSeen> rows;  // by row id
};

// Reads the lines that the page's self-test wrote into <pre id="selftest">.
bool parse_selftest(const std::string& dom, PageSeen& seen) {
  const std::string open = "<pre id=\"selftest\">";
  std::size_t begin = dom.find(open);
  if (begin == std::string::npos) return false;
  begin += open.size();
  std::istringstream lines(dom.substr(begin, dom.find("</pre>", begin) - begin));
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    if (kind == "func") {
      std::string text;
      fields >> text;
      seen.functions.push_back(percent_decode(text));
    } else if (kind == "row") {
      std::string id, background, colour, first, operands;
      fields >> id >> background >> colour >> first >> operands;
      seen.rows[id] = {percent_decode(background), percent_decode(colour), percent_decode(first),
                       percent_decode(operands)};
    } else {
      std::string value;
      fields >> value;
      seen.facts[kind] = percent_decode(value);
    }
  }
  return true;
}

TEST(BrowserView, ChromiumShowsColoursAndHostileNamesAsText) {
  std::string chromium = find_chromium();
  if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (apt-get install chromium)";

  TempDir dir;
  std::string page = dir.file("view.html");
  std::string error;
  ASSERT_TRUE(glimra_host::write_html_view(glimra_test::sample_database(), page, error)) << error;

  glimra_test::HostResult dump = run_chromium(chromium, dir, {"--dump-dom", "file://" + page + "#selftest"});
  ASSERT_EQ(dump.status, 0) << dump.err;
  PageSeen seen;
  ASSERT_TRUE(parse_selftest(dump.out, seen)) << dump.out.substr(0, 2000);

  // Nothing from the database ran or loaded: one script (the self-test), no
  // image, the title untouched.
  EXPECT_EQ(seen.facts["scripts"], "1");
  EXPECT_EQ(seen.facts["images"], "0");
  EXPECT_EQ(seen.facts["title"], "Glimra listing view");
  // A coloured row's colour code leads to the next row of its colour.
  EXPECT_EQ(seen.facts["next"], "a00401000>#a00401008");

  struct Expected {
    const char* id;
    const char* background;
    const char* colour;
  };
  const Expected colours[] = {
      {"a00401000", "rgb(255, 0, 0)", "rgb(0, 0, 0)"},  // stored 0x0000ff
      {"a00401003", "rgb(0, 255, 0)", "rgb(0, 0, 0)"},  // stored 0x00ff00
      {"a00401008", "rgb(255, 0, 0)", "rgb(0, 0, 0)"},
      {"a00401010", "rgb(0, 0, 255)", "rgb(255, 255, 255)"},  // stored 0xff0000
      {"a00401020", "rgb(128, 0, 0)", "rgb(255, 255, 255)"},  // stored 0x000080
      {"a00401001", "rgba(0, 0, 0, 0)", "rgb(28, 28, 28)"},   // no colour
  };
  for (const Expected& e : colours) {
    SCOPED_TRACE(e.id);
    ASSERT_EQ(seen.rows.count(e.id), 1u);
    EXPECT_EQ(seen.rows[e.id].background, e.background);
    EXPECT_EQ(seen.rows[e.id].colour, e.colour);
  }
  EXPECT_EQ(seen.rows.size(), 7u);

  // Hostile texts arrive as the very characters they hold.
  EXPECT_EQ(seen.rows["a00401003"].first_text, "call");
  EXPECT_EQ(seen.rows["a00401003"].operands, glimra_test::hostile_operand);
  EXPECT_EQ(seen.rows["a00401020"].first_text, "A&B\"\\x00\\x1b[31m\\xff");
  ASSERT_EQ(seen.functions.size(), 3u);
  EXPECT_EQ(seen.functions[0], "main[0x401000, 0x401010)");
  EXPECT_EQ(seen.functions[1], std::string(glimra_test::hostile_function_name) + "[0x401010, 0x401020)");
  EXPECT_EQ(seen.functions[2], "outside functions");

  // Opened plainly, the page shows no self-test output; this run also saves
  // the screenshot.
  std::string screenshot = std::string(GLIMRA_VIEWS_ARTIFACT_DIR) + "/listing-view.png";
  unlink(screenshot.c_str());
  glimra_test::HostResult plain =
      run_chromium(chromium, dir,
                   {"--hide-scrollbars", "--window-size=1100,720", "--screenshot=" + screenshot, "--dump-dom",
                    "file://" + page});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find("id=\"selftest\""), std::string::npos);
  EXPECT_NE(plain.out.find("Glimra listing view"), std::string::npos);
  EXPECT_EQ(glimra_test::read_file(screenshot).substr(0, 8), "\x89PNG\r\n\x1a\n");
  std::cout << "screenshot: " << screenshot << "\n";
}

}  // namespace
