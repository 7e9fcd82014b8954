// A listing of ten million items loads in glimra-host, in memory bounded by a
// small multiple of the file, and the plug-in sees every instruction of it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>

#include "tests/hostile/measured_run.h"
#include "tests/hostile/memory_bound.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr long item_count = 10'000'000;

// Items at consecutive addresses: nine instructions of four mnemonics, then
// one data item, over and over; a function around the first thousand.
std::string write_listing(const glimra_test::TempDir& dir, long& instructions) {
  const std::string path = dir.file("large.lst");
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) throw std::runtime_error("cannot write " + path);
  std::fputs("bits 64\nentry 0x100000\nfunc 0x100000 0x1003e8 first\n", file);
  const char* const lines[] = {"code 0x%lx 1 push rbp\n", "code 0x%lx 1 mov rbp, rsp\n",
                               "code 0x%lx 1 add eax, [rbp-8]\n", "code 0x%lx 1 ret\n"};
  instructions = 0;
  for (long i = 0; i < item_count; ++i) {
    const unsigned long address = 0x100000ul + static_cast<unsigned long>(i);
    if (i % 10 == 9) {
      std::fprintf(file, "data 0x%lx 1 \"db 0\"\n", address);
    } else {
      std::fprintf(file, lines[i % 4], address);
      ++instructions;
    }
  }
  std::fputs("colour 0x100000 0xff\n", file);
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write " + path);
  return path;
}

TEST(LargeListing, TenMillionItems) {
  glimra_test::TempDir dir;
  long instructions = 0;
  const std::string listing = write_listing(dir, instructions);
  const auto file_size = std::filesystem::file_size(listing);

  // Run code 11: the mnemonic statistics over the whole database.
  const auto run = glimra_test::run_host_measured({listing, "--", "11"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  std::smatch totals;
  ASSERT_TRUE(std::regex_search(run.out, totals, std::regex(R"( T: (\d+) +T: (\d+) +T: 100%)")))
      << run.out.substr(0, 2000);
  EXPECT_EQ(totals[1].str(), "4");
  EXPECT_EQ(totals[2].str(), std::to_string(instructions));
  EXPECT_LT(run.peak_rss, glimra_test::memory_bound(file_size))
      << "peak RSS " << run.peak_rss << " for a listing of " << file_size << " bytes";
}

}  // namespace
