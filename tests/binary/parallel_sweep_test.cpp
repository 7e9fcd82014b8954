// The sweep on several threads in small slices, reusing decoders' answers
// for bytes met before or not, builds exactly the database that one thread
// sweeping from start to end, with the decoder at every instruction, builds:
// on the sample compiled for every instruction set the loaders know, on the
// same files read as flat code (no function starts, so every cut falls
// inside a stretch and the join must find its way back), and on programs
// and libraries of the system. Code of one-byte instructions outgrows the
// room the load sets aside for the item table, which then moves while the
// threads write the slices' items into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/binary/binary_loader.h"
#include "tests/binary/toolchains.h"

namespace {

using glimra_host::BinaryOptions;
using glimra_host::Database;
using glimra_test::Toolchain;
using namespace glimra_test::toolchains;

struct Input {
  std::string label;
  std::optional<Toolchain> toolchain;  // the sample built with it; else `path`
  bool stripped = false;
  std::string path;
  std::optional<std::string> raw_arch;  // read as flat code of this set
  std::string contents;                 // when set: the file's bytes, written at test time
};

void PrintTo(const Input& input, std::ostream* os) { *os << input.label; }

Input sample(const std::string& label, const Toolchain& toolchain, bool stripped = false) {
  return {label, toolchain, stripped, "", std::nullopt, ""};
}

Input raw(const std::string& label, const Toolchain& toolchain, const std::string& arch) {
  return {label, toolchain, false, "", arch, ""};
}

// x86-64 code of one-byte instructions (pushes, pops, flag changes, nops and
// returns) in no order: an item a byte.
std::string one_byte_instructions(std::size_t size) {
  const std::uint8_t opcodes[] = {0x50, 0x53, 0x55, 0x57, 0x58, 0x5b, 0x5d, 0x5f,
                                  0x90, 0xc3, 0xf5, 0xf8, 0xf9, 0xfc, 0xfd, 0x99};
  std::string bytes(size, '\0');
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1103515245u + 12345u;
    byte = static_cast<char>(opcodes[(state >> 16) % sizeof opcodes]);
  }
  return bytes;
}

std::vector<Input> inputs() {
  std::vector<Input> all = {
      sample("x86_64_elf", x86_64_elf),
      sample("x86_64_elf_stripped", x86_64_elf, true),
      sample("i686_elf", i686_elf),
      sample("aarch64_elf", aarch64_elf),
      sample("armhf_elf", arm_elf),
      // Without mapping symbols: code and data from the control-flow walk.
      sample("armhf_elf_stripped", arm_elf, true),
      sample("mips_elf", mips_elf),
      sample("x64_pe", x64_pe),
      sample("x86_pe", x86_pe),
      raw("x86_64_raw", x86_64_elf, "x86-64"),
      raw("i686_raw", i686_elf, "x86"),
      raw("aarch64_raw", aarch64_elf, "aarch64"),
      raw("arm_raw", arm_elf, "arm"),
      raw("thumb_raw", arm_elf, "thumb"),
      raw("mips_raw", mips_elf, "mips"),
      // Big-endian MIPS read as little-endian: other bytes, other delay slots
      // at the cuts.
      raw("mipsel_raw", mips_elf, "mipsel"),
      {"x86_64_one_byte_items", std::nullopt, false, "", "x86-64",
       one_byte_instructions(std::size_t{1} << 18)},
  };
  if (auto ls = glimra_test::find_on_path("ls")) {
    all.push_back({"system_ls", std::nullopt, false, *ls, std::nullopt, ""});
  }
  // The cross toolchains' C libraries: hundreds of thousands of instructions
  // of the sets whose decoders' answers the sweep reuses.
  // And armhf's, which has no mapping symbols.
  for (const char* arch : {"aarch64-linux-gnu", "i686-linux-gnu", "arm-linux-gnueabihf"}) {
    const std::string libc = std::string("/usr/") + arch + "/lib/libc.so.6";
    if (std::filesystem::exists(libc)) {
      const std::string name(arch);
      all.push_back({name.substr(0, name.find('-')) + "_libc", std::nullopt, false, libc, std::nullopt, ""});
    }
  }
  return all;
}

// Everything of a database that a load decides, texts by value.
struct Snapshot {
  std::vector<std::tuple<std::uint64_t, std::uint64_t, glimra_host::ItemKind, std::uint32_t>> items;
  std::vector<std::string> texts;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, std::string>> functions;
  std::vector<std::vector<std::string>> operands;  // of every 7th item
};

Snapshot snapshot(const Database& db) {
  Snapshot s;
  for (const auto& item : db.items) s.items.emplace_back(item.start, item.size, item.kind, item.text);
  s.texts = db.texts;
  for (const auto& f : db.functions) s.functions.emplace_back(f.start, f.end, f.name);
  for (std::size_t i = 0; i < db.items.size(); i += 7)
    s.operands.push_back(glimra_host::item_operands(db, i));
  return s;
}

class ParallelSweep : public testing::TestWithParam<Input> {};

TEST_P(ParallelSweep, SlicesJoinToTheSingleSweep) {
  const Input& input = GetParam();
  std::string path = input.path;
  if (input.toolchain) {
    std::string why;
    auto built = glimra_test::build_sample(*input.toolchain, "O2", input.stripped, why);
    if (!built) GTEST_SKIP() << why;
    path = built->path;
  }
  if (!input.contents.empty()) {
    path = testing::TempDir() + "/" + input.label + ".bin";
    std::ofstream(path, std::ios::binary) << input.contents;
  }
  BinaryOptions single;
  single.raw_arch = input.raw_arch;
  single.sweep_threads = 1;
  single.sweep_slice_bytes = UINT64_MAX;
  single.sweep_memo = false;
  Database reference;
  std::string error;
  ASSERT_TRUE(glimra_host::load_binary_database(path, single, reference, error)) << error;
  ASSERT_FALSE(reference.items.empty());
  const Snapshot expected = snapshot(reference);

  // A one-byte slice cuts inside every instruction longer than a byte; odd
  // sizes cut at every offset of a word. Slices are at least a 4,000th of the
  // file, so that a sanitizer build, where starting a thread is slow, stays
  // quick.
  struct Setting {
    unsigned threads;
    std::uint64_t slice;
    bool memo;
  };
  const std::vector<Setting> settings = {{4, 1, true},    {3, 5, false}, {2, 64, true},        {1, 7, true},
                                         {0, 4096, true}, {0, 0, true},  {1, UINT64_MAX, true}};
  const std::uint64_t smallest = std::filesystem::file_size(path) / 4000;
  for (auto [threads, slice, memo] : settings) {
    if (slice != 0) slice = std::max(slice, smallest);
    SCOPED_TRACE(testing::Message() << threads << " threads, slices of " << slice << " bytes, "
                                    << (memo ? "with" : "without") << " the memo");
    BinaryOptions options = single;
    options.sweep_threads = threads;
    options.sweep_slice_bytes = slice;
    options.sweep_memo = memo;
    Database db;
    ASSERT_TRUE(glimra_host::load_binary_database(path, options, db, error)) << error;
    const Snapshot got = snapshot(db);
    EXPECT_EQ(got.items.size(), expected.items.size());
    EXPECT_TRUE(got.items == expected.items);
    EXPECT_EQ(got.texts, expected.texts);
    EXPECT_EQ(got.functions, expected.functions);
    EXPECT_TRUE(got.operands == expected.operands);
    if (got.items != expected.items) {
      for (std::size_t i = 0; i < std::min(got.items.size(), expected.items.size()); ++i) {
        if (got.items[i] != expected.items[i]) {
          ADD_FAILURE() << "first difference at item " << i << ", address 0x" << std::hex
                        << std::get<0>(expected.items[i]);
          break;
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Binaries, ParallelSweep, testing::ValuesIn(inputs()),
                         [](const testing::TestParamInfo<Input>& info) { return info.param.label; });

}  // namespace
