// Failures that stay glimra-host's problem while a plug-in runs: memory that
// runs out inside a host call the plug-in made, and an exception that
// escapes a plug-in operation. Each is one line and status 2, after what the
// output window printed so far. (A plug-in that contains its own failure is
// tested with Glimra itself, in tests/shell/allocation_failure_test.cpp.)
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <string>

#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::HostResult;
using glimra_test::TempDir;

const std::string probe32 = std::string(GLIMRA_PROBE_DIR) + "/Probe.so";
const std::string probe6 = std::string(GLIMRA_PROBE_DIR) + "/Probe.plx64";

void lower_address_space() {
  const rlim_t bytes = rlim_t{512} << 20;
  rlimit limit{bytes, bytes};
  setrlimit(RLIMIT_AS, &limit);
}

TEST(PluginFailures, MemoryThatRunsOutInsideAHostCallEndsTheHost) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "an address-space limit under AddressSanitizer";
#endif
  TempDir dir;
  const std::string db = dir.write("db.lst", "bits 32\ncode 0x1000 4 nop\n");
  const HostResult result = glimra_test::run_program(
      glimra_test::host_program(),
      {db, "--plugin", probe32, "--save", dir.file("saved.lst"), "--", "1", "44", "1"}, lower_address_space);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.out, "probe start\nrun 1\nrun 44\n");
  EXPECT_EQ(result.err, "glimra-host: out of memory while running run code 44\n");
}

TEST(PluginFailures, AnExceptionThatEscapesAPluginEndsTheHost) {
  TempDir dir;
  for (const std::string& probe : {probe32, probe6}) {
    const std::string db = dir.write(
        "db.lst", std::string(probe == probe32 ? "bits 32\n" : "bits 64\n") + "code 0x1000 4 nop\n");
    const HostResult result = glimra_test::run_host({db, "--plugin", probe, "--", "1", "45", "1"});
    EXPECT_EQ(result.status, 2) << probe;
    EXPECT_EQ(result.out, "probe start\nrun 1\nrun 45\n") << probe;
    EXPECT_EQ(result.err, "glimra-host: unexpected failure while running run code 45: the probe gives up\n")
        << probe;
  }
}

}  // namespace
