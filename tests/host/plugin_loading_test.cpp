// glimra-host with the probe plug-ins: the lifecycle, the run codes and the
// host calls as a plug-in of each width and interface level sees them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

// Runs glimra-host on small listings and compares its output, errors and saved files with expected
// text. The parameterised tests run once for each pairing of address width and interface level;
// the fixture writes a listing of the matching width, names the plug-in and collects the result.
// What the host calls answered is visible only through the lines the plug-in prints, so a change
// to the probe's wording has to be matched here. The last test stands apart because it needs
// another current directory.
const std::string probe_dir = GLIMRA_PROBE_DIR;

struct Probe {
  std::string file;
  unsigned bits;
  int level;
  // GoogleTest finds this by argument-dependent lookup and names the file in a failure; without it
  // the parameter would be printed as raw bytes.
  friend void PrintTo(const Probe& probe, std::ostream* out) { *out << probe.file; }
};

class ProbeRun : public ::testing::TestWithParam<Probe> {
 protected:
  std::string plugin() const { return probe_dir + "/" + GetParam().file; }
  // The plug-in's bad address is all ones in its own width and is widened without sign, so a
  // 32-bit probe prints eight f digits, not sixteen.
  std::string bad() const { return GetParam().bits == 64 ? "0xffffffffffffffff" : "0xffffffff"; }
  std::string write_listing(const std::string& body) {
    return dir_.write("db.lst", "bits " + std::to_string(GetParam().bits) + "\n" + body);
  }
  glimra_test::HostResult run(std::vector<std::string> args) {
    // In front, because whatever follows a "--" in the arguments is read as a run code.
    args.insert(args.begin(), {"--plugin", plugin()});
    return glimra_test::run_host(args);
  }
  // The checks here do not stop the test, so a failed run still shows the caller's comparison of
  // the output as well.
  std::string output(const std::vector<std::string>& args) {
    glimra_test::HostResult result = run(args);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    return result.out;
  }
  glimra_test::TempDir dir_;
};

// The literal is split after \x01 because a hex escape takes in every hex digit that follows:
// "\x01b" would be the single byte 0x1b. The doubled backslash puts the escape itself into the
// listing, for the host to decode. The colour is set at 0x1009, inside the item at 0x1008, and is
// expected to show on that item.
const std::string listing_body = std::string(
    "inf 0x1000 0x1100\n"
    "entry 0x1004\n"
    "func 0x1000 0x1008 main\n"
    "code 0x1000 4 mov eax, [ebx+4]\n"
    "code 0x1004 2 \"x\\x00y\" a\x01"
    "b\n"
    "data 0x1008 8 \"dd 0\"\n"
    "colour 0x1009 0xff\n");

TEST_P(ProbeRun, WithoutRunCodesOnlyTheBanner) {
  std::string db = write_listing(listing_body);
  EXPECT_EQ(output({db}), "probe start\nprobe stop\n");
}

TEST_P(ProbeRun, HostCallsAsThePlugInSeesThem) {
  std::string db = write_listing(listing_body);
  // The mnemonic of 0x1004 holds a zero byte, so the plug-in sees only "x". The data item does not
  // decode, which gives -1 operands, and it has no function because the end 0x1008 is exclusive.
  // An intact guard shows that no more than the address's width was written.
  std::string expected =
      "probe start\n"
      "run 0\n"
      "cursor 0x1004 guard 0xc0ffee\n"
      "selection 0 0 0\n"
      "inf 0x1000 0x1100\n"
      "plugins " +
      probe_dir +
      "\n"
      "item 0x1000 flags 0x600 mnem [mov] ops 2 [eax] [[ebx+4]] colour 0xffffffff func 0x1000-0x1008\n"
      "item 0x1004 flags 0x600 mnem [x] ops 1 [a\x01"
      "b] colour 0xffffffff func 0x1000-0x1008\n"
      "item 0x1008 flags 0x400 mnem [dd 0] ops -1 colour 0xff\n"
      "end " +
      bad() +
      "\n"
      "probe stop\n";
  EXPECT_EQ(output({db, "--", "0"}), expected);
}

TEST_P(ProbeRun, CursorSelectionAndPluginsDirFromOptions) {
  std::string db = write_listing(listing_body);
  // Options stand on both sides of the database. 4104 is 0x1008, so the selection runs backwards
  // and must arrive unswapped; the trailing slashes of the directory are dropped.
  std::string out = output(
      {"--cursor", "0X1008", db, "--select", "4104-0x1000", "--plugins-dir", "/some/dir//", "--", "0"});
  EXPECT_NE(out.find("cursor 0x1008 guard 0xc0ffee\nselection 1 0x1008 0x1000\n"), std::string::npos) << out;
  EXPECT_NE(out.find("plugins /some/dir\n"), std::string::npos) << out;
}

TEST_P(ProbeRun, CursorDefaultsToTheLowestAddressWithoutEntry) {
  // The expected 0x800 is the lower bound on the inf line, not the first item at 0x810.
  std::string db = write_listing("inf 0x800 0x900\ndata 0x810 4\n");
  EXPECT_NE(output({db, "--", "0"}).find("cursor 0x800 guard"), std::string::npos);
}

TEST_P(ProbeRun, RunCodesArriveAsTheLevelConvertsThem) {
  std::string db = write_listing(listing_body);
  std::string out = output({db, "--", "-1", "4294967295", "7", "-2147483649"});
  // Level 7 receives a size_t, level 6 an int that keeps the low 32 bits. So -2147483649 becomes
  // 2^64 - 2147483649 = 18446744071562067967 for the one, and 0x7fffffff = 2147483647 for the
  // other.
  std::string expected = GetParam().level == 7
                             ? "run 18446744073709551615\nrun 4294967295\nrun 7\nrun 18446744071562067967\n"
                             : "run -1\nrun -1\nrun 7\nrun 2147483647\n";
  EXPECT_EQ(out, "probe start\n" + expected + "probe stop\n");
}

TEST_P(ProbeRun, MessagesFormatAsVsnprintf) {
  std::string db = write_listing(listing_body);
  std::string out = output({db, "--", "3"});
  // The 3000 characters must arrive uncut. The # flag adds no 0x to a zero, hence eight plain
  // zeros, and 2.5 in five columns gets one leading space.
  EXPECT_EQ(out, "probe start\nrun 3\n" + std::string(3000, 'w') + "|00000000|0x1234| 2.50\nprobe stop\n");
}

TEST_P(ProbeRun, SaveKeepsTheColoursThePlugInSet) {
  std::string db = write_listing(listing_body);
  // Colour the item at 0x1000 through its inside, then uncolour the one at
  // 0x1008; save over the database itself.
  EXPECT_EQ(output({db, "--cursor", "0x1002", "--save", db, "--", "1"}), "probe start\nrun 1\nprobe stop\n");
  // Loads what the first run saved, so the colour set there has to survive both a load and a
  // second save.
  EXPECT_EQ(output({db, "--cursor", "0x1008", "--save", db, "--", "2"}), "probe start\nrun 2\nprobe stop\n");
  EXPECT_EQ(glimra_test::read_file(db), "bits " + std::to_string(GetParam().bits) +
                                            "\n"
                                            "inf 0x1000 0x1100\n"
                                            "entry 0x1004\n"
                                            "func 0x1000 0x1008 main\n"
                                            "code 0x1000 4 mov eax, [ebx+4]\n"
                                            "code 0x1004 2 \"x\\x00y\" a\x01"
                                            "b\n"
                                            "data 0x1008 8 \"dd 0\"\n"
                                            "colour 0x1000 0x123456\n");
}

INSTANTIATE_TEST_SUITE_P(AllWidthsAndLevels, ProbeRun,
                         ::testing::Values(Probe{"Probe.so", 32, 7}, Probe{"Probe64.so", 64, 7},
                                           Probe{"Probe.plx", 32, 6}, Probe{"Probe.plx64", 64, 6}),
                         [](const auto& info) {
                           // Built from the numbers because GoogleTest allows only letters, digits
                           // and underscores in a test name, which rules out the dot in the file
                           // name. The first probe becomes ida7_32.
                           return "ida" + std::to_string(info.param.level) + "_" +
                                  std::to_string(info.param.bits);
                         });

TEST(ProbeLoading, ABareFileNameIsLoadedFromTheCurrentDirectory) {
  glimra_test::TempDir dir;
  std::string db = dir.write("db.lst", "bits 32\ndata 0x10 1\n");
  std::string command = "cd " + probe_dir + " && " + GLIMRA_HOST_PATH + " " + db +
                        " --plugin Probe.so -- 0 2>&1 | grep '^plugins'";
  FILE* pipe = popen(command.c_str(), "r");
  char line[256] = {};
  std::size_t n = fread(line, 1, sizeof line - 1, pipe);
  // The status is that of grep, the last command of the pipeline: zero means that a plugins line
  // was found, and says nothing of how the host ended.
  EXPECT_EQ(pclose(pipe), 0);
  EXPECT_EQ(std::string(line, n), "plugins .\n");
}

}  // namespace
