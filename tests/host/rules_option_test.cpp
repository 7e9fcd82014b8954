// --rules FILE: the plug-in reads a copy of FILE from a private plug-in
// directory, which is gone after the run however the run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string probe_dir = GLIMRA_PROBE_DIR;

// What the child sets up before glimra-host starts: its own temporary
// directory, default signal actions, no core files, and for one case a
// standard output whose reader has gone.
std::string child_tmpdir;
bool child_stdout_broken = false;

void prepare_child() {
  setenv("TMPDIR", child_tmpdir.c_str(), 1);
  struct rlimit no_core {
    0, 0
  };
  setrlimit(RLIMIT_CORE, &no_core);
  signal(SIGPIPE, SIG_DFL);
  if (child_stdout_broken) {
    int broken[2];
    if (pipe(broken) == 0) {
      close(broken[0]);
      dup2(broken[1], 1);
      close(broken[1]);
    }
  }
}

class RulesOption : public ::testing::Test {
 protected:
  void SetUp() override {
    child_tmpdir = tmp_.path();
    child_stdout_broken = false;
  }

  glimra_test::HostResult run(const std::vector<std::string>& args) {
    return glimra_test::run_program(GLIMRA_HOST_PATH, args, prepare_child);
  }

  // The names left in the host's temporary directory.
  std::vector<std::string> left_behind() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tmp_.path()))
      names.push_back(entry.path().filename().string());
    return names;
  }

  glimra_test::TempDir tmp_;   // what the host sees as TMPDIR
  glimra_test::TempDir work_;  // databases and rule files
};

TEST_F(RulesOption, ThePlugInReadsAPrivateCopyOfTheFile) {
  const std::string db = work_.write("db.lst", "bits 32\ncode 0x1000 1 nop\n");
  const std::string rules = work_.write("my rules.txt", "rule text\n");
  glimra_test::HostResult result =
      run({db, "--plugin", probe_dir + "/Probe.so", "--rules", rules, "--", "40", "0"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_NE(result.out.find("rules dir 700 file 600 [rule text\n]\n"), std::string::npos) << result.out;
  // The plug-in directory the plug-in was given: a fresh one in TMPDIR.
  const std::string prefix = "plugins " + tmp_.path() + "/glimra-rules-";
  EXPECT_NE(result.out.find(prefix), std::string::npos) << result.out;
  EXPECT_TRUE(left_behind().empty());
  EXPECT_EQ(glimra_test::read_file(rules), "rule text\n");
}

TEST_F(RulesOption, GivesTheSameReportAsAPlugInFolder) {
  const std::string rules = std::string(GLIMRA_SOURCE_DIR) + "/examples/Glimra.kvt";
  const std::string db = std::string(GLIMRA_SOURCE_DIR) + "/examples/demo.lst";
  glimra_test::HostResult from_folder =
      run({db, "--plugins-dir", std::string(GLIMRA_SOURCE_DIR) + "/examples", "--", "3", "4", "11"});
  glimra_test::HostResult from_file = run({db, "--rules", rules, "--", "3", "4", "11"});
  EXPECT_EQ(from_file.status, 0) << from_file.err;
  EXPECT_EQ(from_file.out, from_folder.out);
  EXPECT_NE(from_file.out.find("HLP patterns"), std::string::npos) << from_file.out;
  EXPECT_TRUE(left_behind().empty());
}

TEST_F(RulesOption, ProblemsLeaveNothingBehind) {
  const std::string db = work_.write("db.lst", "bits 32\ncode 0x1000 1 nop\n");
  const std::string rules = work_.write("rules.kvt", "x\n");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{db, "--rules", work_.file("missing.kvt")},
       work_.file("missing.kvt") + ": cannot open the rule file: No such file or directory"},
      {{db, "--rules", work_.path()}, work_.path() + ": cannot read the rule file: it is a directory"},
      {{db, "--rules", rules, "--plugins-dir", work_.path()},
       "--rules and --plugins-dir cannot be given together (--rules makes the plug-in directory)"},
      // Problems found after the directory was made.
      {{work_.file("missing.lst"), "--rules", rules},
       work_.file("missing.lst") + ": cannot open: No such file or directory"},
      {{db, "--rules", rules, "--plugin", probe_dir + "/NoPlugin.so"},
       probe_dir + "/NoPlugin.so: the plug-in exports no PLUGIN"},
      {{db, "--rules", rules, "--plugin", probe_dir + "/Probe.so", "--save", work_.path()},
       work_.path() + ": could not save: Is a directory"},
  };
  for (const Case& c : cases) {
    glimra_test::HostResult result = run(c.args);
    EXPECT_EQ(result.status, 2) << c.message;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "glimra-host: " + c.message + "\n");
    EXPECT_TRUE(left_behind().empty()) << c.message;
  }
}

TEST_F(RulesOption, ASignalWhileThePlugInRunsLeavesNothingBehind) {
  const std::string db = work_.write("db.lst", "bits 32\ncode 0x1000 1 nop\n");
  const std::string rules = work_.write("rules.kvt", "x\n");
  // SIGPIPE is not among them: the host ignores it and reports a closed
  // standard output as a write error (below).
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) {
    glimra_test::HostResult result = run({db, "--rules", rules, "--plugin", probe_dir + "/Probe.so", "--",
                                          "40", std::to_string(1000 + signal_number), "0"});
    // The process still ends by the signal, so its parent sees why.
    EXPECT_EQ(result.status, 128 + signal_number) << strsignal(signal_number) << result.err;
    EXPECT_TRUE(left_behind().empty()) << strsignal(signal_number);
  }

  // A real broken pipe: the plug-in prints more than the host buffers.
  child_stdout_broken = true;
  glimra_test::HostResult result =
      run({db, "--rules", rules, "--plugin", probe_dir + "/Probe.so", "--", "41", "41", "41"});
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_EQ(result.err, "glimra-host: cannot write standard output: Broken pipe\n");
  EXPECT_TRUE(left_behind().empty());
  child_stdout_broken = false;

  // A plug-in that crashes: the host ends abnormally (how depends on the
  // build), and the directory is still removed.
  result = run({db, "--rules", rules, "--plugin", probe_dir + "/Probe.so", "--", "42"});
  EXPECT_NE(result.status, 0);
  EXPECT_TRUE(left_behind().empty());
}

}  // namespace
