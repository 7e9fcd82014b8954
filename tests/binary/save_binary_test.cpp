// A binary opened by glimra-host and saved as a listing keeps its functions
// with their names and its entry, and the listing loads back to the same.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/binary/toolchains.h"
#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

TEST(SaveBinary, KeepsFunctionsNamesAndEntry) {
  const glimra_test::Toolchain& native = glimra_test::toolchains::x86_64_elf;
  std::string why;
  auto built = glimra_test::build_sample(native, "O2", false, why);
  if (!built) GTEST_SKIP() << why;
  auto symbols = glimra_test::text_symbols(native, built->path);
  ASSERT_TRUE(symbols.count("glimra_pick"));

  glimra_test::TempDir dir;
  const std::string first = dir.file("first.lst");
  const std::string second = dir.file("second.lst");
  auto saved = glimra_test::run_host({built->path, "--save", first});
  ASSERT_EQ(saved.status, 0) << saved.err;
  auto again = glimra_test::run_host({first, "--save", second});
  ASSERT_EQ(again.status, 0) << again.err;
  const std::string listing = glimra_test::read_file(first);
  EXPECT_EQ(listing, glimra_test::read_file(second));

  const auto& pick = symbols["glimra_pick"];
  std::ostringstream func;
  func << "func 0x" << std::hex << pick.address << " 0x" << pick.address + pick.size << " glimra_pick\n";
  EXPECT_NE(listing.find(func.str()), std::string::npos) << func.str();
  EXPECT_NE(listing.find("\nentry 0x"), std::string::npos);
  EXPECT_EQ(listing.rfind("bits 64\ninf ", 0), 0u);
}

}  // namespace
