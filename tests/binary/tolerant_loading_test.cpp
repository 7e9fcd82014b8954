// Files that are merely odd load with the rest of what they hold: empty or
// overlapping .pdata entries, an ELF file without section headers. Entries
// that contradict themselves are still refused, with a message that says
// what is wrong.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <iterator>

#include "host/binary/binary_loader.h"
#include "tests/binary/toolchains.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::Database;
using Bytes = std::string;

template <typename T>
T peek(const Bytes& b, std::size_t at) {
  T value;
  std::memcpy(&value, b.data() + at, sizeof value);
  return value;
}
template <typename T>
void poke(Bytes& b, std::size_t at, T value) {
  std::memcpy(b.data() + at, &value, sizeof value);
}

std::optional<Bytes> sample_bytes(const glimra_test::Toolchain& toolchain, bool stripped, std::string& why) {
  auto built = glimra_test::build_sample(toolchain, "O2", stripped, why);
  if (!built) return std::nullopt;
  std::ifstream in(built->path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool load(const Bytes& bytes, Database& db, std::string& error) {
  glimra_test::TempDir dir;
  return glimra_host::load_binary_database(dir.write("odd.bin", bytes), {}, db, error);
}

std::set<std::uint64_t> starts(const Database& db) {
  std::set<std::uint64_t> s;
  for (const auto& f : db.functions) s.insert(f.start);
  return s;
}

// The file offset of a PE32+ file's .pdata (exception directory).
std::size_t pdata_offset(const Bytes& pe) {
  const std::size_t at = peek<std::uint32_t>(pe, 0x3C);
  const std::size_t optional = at + 24;
  const std::uint32_t rva = peek<std::uint32_t>(pe, optional + 112 + 3 * 8);
  const std::size_t sections = optional + peek<std::uint16_t>(pe, at + 20);
  for (std::size_t i = 0; i < peek<std::uint16_t>(pe, at + 6); ++i) {
    const std::size_t h = sections + i * 40;
    const std::uint32_t va = peek<std::uint32_t>(pe, h + 12), size = peek<std::uint32_t>(pe, h + 16);
    if (rva >= va && rva < va + size) return peek<std::uint32_t>(pe, h + 20) + (rva - va);
  }
  return 0;
}

TEST(TolerantPdata, OddEntriesArePassedOverAndContradictionsRefused) {
  std::string why;
  auto pe = sample_bytes(glimra_test::toolchains::x64_pe, false, why);
  if (!pe) GTEST_SKIP() << why;
  const std::size_t pdata = pdata_offset(*pe);
  ASSERT_NE(pdata, 0u);
  Database plain;
  std::string error;
  ASSERT_TRUE(load(*pe, plain, error)) << error;
  // Entry 3: begin, end, unwind information (12 bytes an entry).
  const std::size_t entry = pdata + 3 * 12;
  const std::uint32_t begin = peek<std::uint32_t>(*pe, entry), end = peek<std::uint32_t>(*pe, entry + 4);
  const std::uint32_t next_begin = peek<std::uint32_t>(*pe, entry + 12);
  ASSERT_LT(begin, end);

  struct Case {
    const char* label;
    std::function<void(Bytes&)> change;
    const char* refusal;  // nullptr: loads
  };
  const Case cases[] = {
      {"empty entry", [&](Bytes& b) { poke<std::uint32_t>(b, entry + 4, begin); }, nullptr},
      {"entry overlapping the next", [&](Bytes& b) { poke<std::uint32_t>(b, entry + 4, next_begin + 8); },
       nullptr},
      {"entry ending before its start", [&](Bytes& b) { poke<std::uint32_t>(b, entry + 4, begin - 1); },
       "ends at"},
  };
  for (const Case& c : cases) {
    Bytes bytes = *pe;
    c.change(bytes);
    Database db;
    error.clear();
    const bool loaded = load(bytes, db, error);
    if (c.refusal == nullptr) {
      ASSERT_TRUE(loaded) << c.label << ": " << error;
      // Every function that the other entries give is still there.
      std::set<std::uint64_t> got = starts(db);
      for (std::uint64_t s : starts(plain)) EXPECT_TRUE(got.count(s)) << c.label << std::hex << " 0x" << s;
    } else {
      ASSERT_FALSE(loaded) << c.label;
      EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
      // The message names two different addresses, the end first.
      const std::size_t at = error.find(" ends at ");
      const std::size_t start = error.find("before its start ");
      ASSERT_NE(start, std::string::npos) << error;
      const std::string end_text = error.substr(at + 9, error.find(',', at) - at - 9);
      EXPECT_NE(end_text, error.substr(start + 17)) << error;
    }
  }
}

// Without section headers the program headers still give the frame table
// (PT_GNU_EH_FRAME) and the dynamic symbols (PT_DYNAMIC).
TEST(TolerantElf, NoSectionHeadersKeepsTheFunctions) {
  std::string why;
  auto elf = sample_bytes(glimra_test::toolchains::x86_64_elf, true, why);
  if (!elf) GTEST_SKIP() << why;
  Database plain;
  std::string error;
  ASSERT_TRUE(load(*elf, plain, error)) << error;
  Bytes bytes = *elf;
  poke<std::uint64_t>(bytes, 0x28, 0);  // e_shoff
  poke<std::uint16_t>(bytes, 0x3C, 0);  // e_shnum
  poke<std::uint16_t>(bytes, 0x3E, 0);  // e_shstrndx
  Database db;
  ASSERT_TRUE(load(bytes, db, error)) << error;
  // The functions outside the PLT (which needs the section names) are all found.
  std::set<std::uint64_t> got = starts(db);
  std::size_t checked = 0;
  for (const auto& f : plain.functions) {
    if (f.name.find("@plt") != std::string::npos) continue;
    if (plain.functions.front().start == f.start) continue;  // the PLT's first entry
    ++checked;
    EXPECT_TRUE(got.count(f.start)) << f.name << std::hex << " 0x" << f.start;
  }
  EXPECT_GT(checked, 20u);
}

}  // namespace
