// Functions and names on compiled programs that a disassembler finds
// beyond the symbol table: the sample compiled at test time and stripped,
// its functions checked against the unstripped copy's symbols, its PLT
// entries against objdump's labels, a DLL's exports and import thunks.
#include <gtest/gtest.h>

#include "host/binary/binary_loader.h"
#include "tests/binary/toolchains.h"

namespace {

using glimra_host::Database;
using glimra_test::Toolchain;
using namespace glimra_test::toolchains;

const glimra_host::Function* function_at(const Database& db, std::uint64_t start) {
  for (const auto& f : db.functions)
    if (f.start == start) return &f;
  return nullptr;
}

struct Loaded {
  glimra_test::SampleBinary sample;
  Database db;
};

// Builds and loads the sample; skips the test (with a line) when the
// toolchain is missing.
#define LOAD_OR_SKIP(loaded, toolchain, opt, stripped, library)                                        \
  do {                                                                                                 \
    std::string why;                                                                                   \
    auto built = glimra_test::build_sample(toolchain, opt, stripped, why, library);                    \
    if (!built) GTEST_SKIP() << why;                                                                   \
    loaded.sample = *built;                                                                            \
    std::string error;                                                                                 \
    ASSERT_TRUE(glimra_host::load_binary_database(loaded.sample.path, {}, loaded.db, error)) << error; \
  } while (0)

struct Case {
  Toolchain toolchain;
  std::string opt;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.toolchain.label << " -" << c.opt; }
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.toolchain.label + "_" + info.param.opt;
}

// Stripped programs of every instruction set: x86 and AArch64 from their
// frame tables, MIPS (C without frame tables: static functions only reached
// through $gp) and PE32 (whose .eh_frame has a long section name) from what
// the code and the file's other tables show.
class StrippedProgram : public testing::TestWithParam<Case> {};

TEST_P(StrippedProgram, EveryFunctionOfTheSampleStartsAFunction) {
  Loaded loaded;
  LOAD_OR_SKIP(loaded, GetParam().toolchain, GetParam().opt, true, false);
  const auto symbols = glimra_test::text_symbols(GetParam().toolchain, loaded.sample.unstripped);
  std::size_t own = 0;
  for (const auto& [name, symbol] : symbols) {
    if (name != "main" && name.rfind("glimra_", 0) != 0) continue;
    ++own;
    EXPECT_NE(function_at(loaded.db, symbol.address), nullptr)
        << name << " at 0x" << std::hex << symbol.address;
  }
  EXPECT_GE(own, 24u) << "the sample's functions were not all listed by nm";
  // No function start is invented inside one of the sample's functions.
  for (const auto& [name, symbol] : symbols) {
    if (symbol.size == 0 || (name != "main" && name.rfind("glimra_", 0) != 0)) continue;
    for (const auto& f : loaded.db.functions)
      EXPECT_FALSE(f.start > symbol.address && f.start < symbol.address + symbol.size)
          << f.name << " inside " << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Samples, StrippedProgram,
                         testing::Values(Case{x86_64_elf, "O2"}, Case{i686_elf, "O2"},
                                         Case{aarch64_elf, "O2"}, Case{mips_elf, "O0"}, Case{mips_elf, "O2"},
                                         Case{x86_pe, "O0"}, Case{x86_pe, "O2"}, Case{x64_pe, "O2"}),
                         case_name);

// Every PLT entry objdump names (NAME@plt) is a function of that name, in
// the stripped program as in the unstripped one.
class PltNames : public testing::TestWithParam<Case> {};

TEST_P(PltNames, FollowObjdumpsLabels) {
  Loaded loaded;
  LOAD_OR_SKIP(loaded, GetParam().toolchain, GetParam().opt, true, false);
  std::size_t entries = 0;
  for (const auto& [address, label] :
       glimra_test::objdump_labels(GetParam().toolchain, loaded.sample.unstripped)) {
    if (label.size() < 5 || label.compare(label.size() - 4, 4, "@plt") != 0) continue;
    ++entries;
    const glimra_host::Function* f = function_at(loaded.db, address);
    ASSERT_NE(f, nullptr) << label << " at 0x" << std::hex << address;
    EXPECT_EQ(f->name, label);
  }
  // The sample calls memset and printf through the PLT.
  EXPECT_GE(entries, 2u);
}

INSTANTIATE_TEST_SUITE_P(Samples, PltNames,
                         testing::Values(Case{x86_64_elf, "O2"}, Case{i686_elf, "O2"},
                                         Case{aarch64_elf, "O2"}, Case{arm_elf, "O2"}),
                         case_name);

// MIPS calls other modules through lazy-binding stubs, which objdump does
// not label one by one.
TEST(MipsStubs, AreNamedAfterTheirSymbols) {
  Loaded loaded;
  LOAD_OR_SKIP(loaded, mips_elf, "O2", true, false);
  for (const char* name : {"memset@plt", "printf@plt"}) {
    bool found = false;
    for (const auto& f : loaded.db.functions) found = found || f.name == name;
    EXPECT_TRUE(found) << name;
  }
}

// A stripped DLL: its exports name its functions (without the COFF
// underscore of 32-bit names), and the thunk through which it calls an
// import (`jmp [slot]`) is a function named after the import.
class PeLibrary : public testing::TestWithParam<Case> {};

TEST_P(PeLibrary, ExportsAndImportThunksNameFunctions) {
  Loaded loaded;
  LOAD_OR_SKIP(loaded, GetParam().toolchain, GetParam().opt, true, true);
  const auto symbols = glimra_test::text_symbols(GetParam().toolchain, loaded.sample.unstripped);
  for (const auto& [name, symbol] : symbols) {
    // glimra_sum (and its clones) are static: not exported.
    if (name.rfind("glimra_", 0) != 0 || name.rfind("glimra_sum", 0) == 0) continue;
    const glimra_host::Function* f = function_at(loaded.db, symbol.address);
    ASSERT_NE(f, nullptr) << name;
    EXPECT_EQ(f->name, name);
  }
  const glimra_host::Function* memset_thunk = nullptr;
  for (const auto& f : loaded.db.functions)
    if (f.name == "memset") memset_thunk = &f;
  ASSERT_NE(memset_thunk, nullptr);
  // The unstripped copy names the thunk the same.
  auto thunk = symbols.find("memset");
  ASSERT_NE(thunk, symbols.end());
  EXPECT_EQ(memset_thunk->start, thunk->second.address);
}

// In an unstripped DLL the symbol table's names win over the exports'.
TEST(PeLibraryNames, SymbolNamesWinOverExports) {
  Loaded loaded;
  LOAD_OR_SKIP(loaded, x86_pe, "O2", false, true);
  const auto symbols = glimra_test::text_symbols(x86_pe, loaded.sample.unstripped);
  auto add = symbols.find("glimra_add");
  ASSERT_NE(add, symbols.end());
  const glimra_host::Function* f = function_at(loaded.db, add->second.address);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->name, "_glimra_add");
}

INSTANTIATE_TEST_SUITE_P(Samples, PeLibrary, testing::Values(Case{x64_pe, "O2"}, Case{x86_pe, "O2"}),
                         case_name);

}  // namespace
