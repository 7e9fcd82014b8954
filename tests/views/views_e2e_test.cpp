// --html and --listing through glimra-host: the views carry the listing's
// colour lines, and standard output still carries the output window alone.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::read_file;
using glimra_test::run_host;
using glimra_test::TempDir;

// The second colour line names 0x401021, which lies inside the 4-byte data item at 0x401020, and
// the views are expected to show that colour on the whole item. The file holds the four characters
// \x00, which the host reads as one NUL; a literal backslash would come out doubled in the views.
const char listing[] =
    "bits 64\n"
    "inf 0x401000 0x401100\n"
    "func 0x401000 0x401010 main\n"
    "code 0x401000 1 push rbp\n"
    "code 0x401001 3 mov rbp, rsp\n"
    "code 0x401004 1 ret\n"
    "data 0x401020 4 \"<b>\\x00\"\n"
    "colour 0x401000 0x0000ff\n"
    "colour 0x401021 0xff0000\n";

TEST(ViewsThroughHost, ViewsCarryTheColoursAndLeaveStandardOutputAlone) {
  TempDir dir;
  std::string db = dir.write("db.lst", listing);
  // The run without views gives the baseline that standard output is compared with below.
  glimra_test::HostResult plain = run_host({db});
  ASSERT_EQ(plain.status, 0) << plain.err;

  std::string html = dir.file("view.html");
  std::string text = dir.file("view.txt");
  // One option stands before the database and one after it, so both positions have to be accepted,
  // as well as two views in one run.
  glimra_test::HostResult viewed = run_host({"--html", html, db, "--listing", text});
  ASSERT_EQ(viewed.status, 0) << viewed.err;
  EXPECT_EQ(viewed.out, plain.out);
  EXPECT_EQ(viewed.err, "");

  std::string page = read_file(html);
  EXPECT_NE(page.find("{background-color:#ff0000;color:#000000}"), std::string::npos);
  // Markup in the data arrives as entities, and the colour cell keeps the stored value, while the
  // style rule above uses the converted one.
  EXPECT_NE(page.find("<td colspan=\"2\">&lt;b&gt;\\x00</td><td class=\"c\">0xff0000</td>"),
            std::string::npos);
  std::string lines = read_file(text);
  EXPECT_NE(lines.find("0000000000401000  0x0000ff  push     rbp\n"), std::string::npos);
  EXPECT_NE(lines.find("0000000000401001  -         mov      rbp, rsp\n"), std::string::npos);
  EXPECT_NE(lines.find("0000000000401020  0xff0000  <b>\\x00\n"), std::string::npos);
}

TEST(ViewsThroughHost, AViewThatCannotBeWrittenIsAHostProblem) {
  TempDir dir;
  std::string db = dir.write("db.lst", listing);
  for (const char* option : {"--html", "--listing"}) {
    SCOPED_TRACE(option);
    std::string target = dir.file("missing/view");
    glimra_test::HostResult result = run_host({db, option, target});
    EXPECT_EQ(result.status, 2);
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The system's reason after it is left open.
    EXPECT_EQ(result.err.rfind("glimra-host: " + target + ": cannot write the view: ", 0), 0u) << result.err;
    // The first newline is also the last character, so the error is a single line.
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1);
  }
}

}  // namespace
