// The kernel libraries: what each exports, and glimra-host loading the one
// of a plug-in's level and width before the plug-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Checks the kernel libraries from outside, through the symbols they export and through how the
// host behaves when it loads them. The first test lists the dynamic symbols of the four libraries
// with nm and compares them with fixed sets. The LonelyHost tests run a copy of glimra-host in a
// temporary folder, where each test decides which kernel lies under which level's folder before it
// starts the program. The last test uses the regular host and renames the plug-in instead, as the
// file extension is what selects the level.
const std::string probe_dir = GLIMRA_PROBE_DIR;
const std::string kernel_dir = GLIMRA_KERNEL_DIR;

// Splits at white space into a set, so neither the order in which nm prints the symbols nor a
// repeated name matters.
std::set<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::set<std::string> result;
  for (std::string word; in >> word;) result.insert(word);
  return result;
}

// The dynamic symbols a library defines.
std::set<std::string> exported(const std::string& library) {
  // --defined-only leaves out the names a library merely imports, such as those of the C library,
  // which would otherwise count as exports.
  glimra_test::HostResult nm =
      glimra_test::run_program("/usr/bin/nm", {"-D", "--defined-only", "--format=just-symbols", library});
  EXPECT_EQ(nm.status, 0) << nm.err;
  return words(nm.out);
}

TEST(KernelLibrary, ExportsExactlyTheLevelsEntryPointsAndTheDriver) {
  // Exported at both levels. Within a level the 32-bit and the 64-bit library must have the same
  // names, so the sets differ by level only.
  const std::set<std::string> shared = {"callui",
                                        "inf",
                                        "idadir",
                                        "get_func",
                                        "next_head",
                                        "prev_head",
                                        "get_flags_ex",
                                        "get_item_color",
                                        "set_item_color",
                                        "del_item_color",
                                        "tag_remove",
                                        "decode_insn",
                                        "glimra_kernel_level",
                                        "glimra_kernel_address_bits",
                                        "glimra_kernel_open_session",
                                        "glimra_kernel_set_view"};
  std::set<std::string> ida7 = shared;
  ida7.insert({"print_insn_mnem", "print_operand", "qfree"});
  std::set<std::string> ida6 = shared;
  ida6.insert({"cmd", "ua_mnem", "ua_outop2"});
  for (const char* level : {"ida7", "ida6"}) {
    for (const char* name : {"libida.so", "libida64.so"}) {
      std::string path = kernel_dir + "/" + level + "/" + name;
      // The sets must be equal, so a helper that becomes visible by accident fails the test just
      // as a missing entry point does. A new export has to be added to the sets above.
      EXPECT_EQ(exported(path), std::string(level) == "ida7" ? ida7 : ida6) << path;
    }
  }
}

// A copy of glimra-host in a folder of its own, with the kernel libraries
// that a case puts beside it.
class LonelyHost : public ::testing::Test {
 protected:
  // Runs before each test, so every one starts with a host that has no kernel beside it until
  // add_kernel puts one there.
  void SetUp() override {
    host_ = dir_.file("glimra-host");
    fs::copy_file(GLIMRA_HOST_PATH, host_);
    db_ = dir_.write("db.lst", "bits 32\ncode 0x1000 4 nop\n");
  }
  // The source and the target are separate so that a library can be placed under the wrong level's
  // folder. The folders are made first because copy_file does not create them.
  void add_kernel(const std::string& from, const std::string& to) {
    fs::create_directories(fs::path(dir_.file(to)).parent_path());
    fs::copy_file(kernel_dir + "/" + from, dir_.file(to));
  }
  glimra_test::HostResult run(const std::string& plugin) {
    return glimra_test::run_program(host_, {db_, "--plugin", plugin, "--", "0"});
  }
  void expect_problem(const glimra_test::HostResult& result, const std::string& message) {
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "glimra-host: " + message + "\n");
  }
  glimra_test::TempDir dir_;
  std::string host_;
  std::string db_;
};

// Probe.plx is an IDA 6 plug-in by its extension, and the IDA 6 library is the only kernel placed
// beside the host, so no IDA 7 kernel may be required for it.
TEST_F(LonelyHost, RunsWithTheKernelOfThePlugInsLevelBesideIt) {
  add_kernel("ida6/libida.so", "kernel/ida6/libida.so");
  glimra_test::HostResult result = run(probe_dir + "/Probe.plx");
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("probe start\nrun 0\n"), std::string::npos) << result.out;
}

// Probe.so asks for the IDA 7 kernel. The IDA 6 one that is present must not be used in its place.
TEST_F(LonelyHost, AMissingKernelIsOneProblem) {
  add_kernel("ida6/libida.so", "kernel/ida6/libida.so");
  const std::string wanted = dir_.file("kernel/ida7/libida.so");
  // The path appears twice: the host names the file first, and the loader's own message, which
  // follows, begins with it again.
  expect_problem(run(probe_dir + "/Probe.so"),
                 wanted + ": cannot load the IDA 7 kernel library: " + wanted +
                     ": cannot open shared object file: No such file or directory");
}

// The IDA 6 library lies where the IDA 7 one is looked for, so it is found and loads. The refusal
// must then come from the level it serves, not from its path.
TEST_F(LonelyHost, AKernelOfAnotherLevelIsOneProblem) {
  add_kernel("ida6/libida.so", "kernel/ida7/libida.so");
  expect_problem(run(probe_dir + "/Probe.so"),
                 dir_.file("kernel/ida7/libida.so") +
                     ": the kernel library serves the IDA 6 level at 32-bit addresses, the "
                     "plug-in needs the IDA 7 level at 32-bit addresses");
}

// A plug-in whose file name names the other level: the kernel of the named
// level lacks the names it imports.
TEST(KernelLoading, APlugInUnderTheOtherLevelsNameIsOneProblem) {
  glimra_test::TempDir dir;
  const std::string db = dir.write("db.lst", "bits 32\ncode 0x1000 4 nop\n");
  // Both directions are tried. Probe.plx renamed to .so meets the IDA 7 kernel, which does not
  // export IDA 6 names such as cmd or ua_mnem; the reverse meets a kernel without print_insn_mnem
  // or print_operand. The two target names differ, as copy_file fails on a file that already
  // exists.
  const std::vector<std::pair<std::string, std::string>> cases = {{"Probe.plx", "Renamed.so"},
                                                                  {"Probe.so", "Renamed.plx"}};
  for (const auto& [from, to] : cases) {
    fs::copy_file(probe_dir + "/" + from, dir.file(to));
    glimra_test::HostResult result = glimra_test::run_host({db, "--plugin", dir.file(to)});
    EXPECT_EQ(result.status, 2) << to;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("glimra-host: " + dir.file(to) + ": cannot load the plug-in: ", 0), 0u)
        << result.err;
    // The loader's words for an import it cannot resolve; they show that the load failed over a
    // missing name and not over the file itself.
    EXPECT_NE(result.err.find("undefined symbol"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  }
}

}  // namespace
