// --save failures: the old file stays as it was, no temporary file is left
// behind, and the host reports one line with status 2.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::names_in;

const std::string probe32 = std::string(GLIMRA_PROBE_DIR) + "/Probe.so";

// Handed to run_program to take effect in the child, so the test itself can still write its larger
// listing. A write past 4096 bytes fails with EFBIG, "File too large"; the kernel also sends
// SIGXFSZ, whose default action would end the host before it could report status 2.
void limit_file_size() {
  rlimit limit{4096, 4096};
  setrlimit(RLIMIT_FSIZE, &limit);
}

TEST(Save, AWriteThatFailsPartWayLeavesTheOldFile) {
  glimra_test::TempDir dir;
  // A listing whose canonical form is far above the limit.
  std::string body = "bits 32\n";
  // to_string gives decimal addresses, 4096, 4100 and so on, stepping by the item size so that
  // items do not overlap. At 25 bytes or more a line, this makes some 50 KB.
  for (int i = 0; i < 2000; ++i) body += "code " + std::to_string(0x1000 + 4 * i) + " 4 mov eax, ebx\n";
  std::string db = dir.write("db.lst", body);
  std::string target = dir.write("saved.lst", "precious\n");
  glimra_test::HostResult result = glimra_test::run_program(
      GLIMRA_HOST_PATH, {db, "--plugin", probe32, "--save", target, "--", "5"}, limit_file_size);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "probe start\nrun 5\nprobe stop\n") << "the plug-in ran before the save";
  EXPECT_EQ(result.err, "glimra-host: " + target + ": could not save: File too large\n");
  EXPECT_EQ(glimra_test::read_file(target), "precious\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"db.lst", "saved.lst"}));
}

TEST(Save, TargetsThatCannotBeWrittenAreRefusedBeforeThePlugInRuns) {
  glimra_test::TempDir dir;
  std::string db = dir.write("db.lst", "bits 32\ncode 0x1000 4 nop\n");
  std::filesystem::create_directory(dir.file("folder"));
  // The file inside lets the last check show that the folder was neither replaced nor emptied.
  dir.write("folder/keep", "x");
  // The second target uses the listing itself as a parent directory, hence the check of its
  // content after the loop.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {dir.file("folder"), "Is a directory"},
      {dir.file("db.lst/inner.lst"), "Not a directory"},
      {dir.file("absent/inner.lst"), "No such file or directory"},
  };
  for (const auto& [target, reason] : cases) {
    glimra_test::HostResult result =
        glimra_test::run_host({db, "--plugin", probe32, "--save", target, "--", "1"});
    EXPECT_EQ(result.status, 2);
    // No "probe start" here, unlike the test above: the refusal comes before the plug-in starts.
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "glimra-host: " + target + ": could not save: " + reason + "\n");
  }
  EXPECT_EQ(glimra_test::read_file(db), "bits 32\ncode 0x1000 4 nop\n");
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"db.lst", "folder"}));
  EXPECT_EQ(names_in(dir.file("folder")), (std::vector<std::string>{"keep"}));
}

}  // namespace
