// The loader on real programs: the sample compiled at test time by each
// compiler of the machine, checked against what binutils says about it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "host/binary/binary_loader.h"
#include "tests/binary/toolchains.h"

namespace {

using glimra_host::Database;
using glimra_host::ItemKind;
using glimra_test::Toolchain;
using namespace glimra_test::toolchains;

// One way of building the sample. An empty prologue means that nothing is expected of the
// function's first instructions, and unoptimised_cases() leaves such a case out.
struct Case {
  Toolchain toolchain;
  std::string opt;  // "O0" or "O2"
  bool stripped = false;
  // The first two mnemonics of glimra_fill at -O0: its prologue.
  std::vector<std::string> prologue;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// Case.
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.toolchain.label << " -" << c.opt << (c.stripped ? " stripped" : "");
}

// GoogleTest needs a distinct name for each parameter. Without the "_stripped" suffix, the two
// x86_64_elf cases at O0 would clash.
std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.toolchain.label + "_" + info.param.opt + (info.param.stripped ? "_stripped" : "");
}

const std::vector<std::string> x86_prologue{"push", "mov"};

std::vector<Case> cases() {
  return {
      {x86_64_elf, "O0", false, x86_prologue},
      {x86_64_elf, "O2", false, {}},
      {x86_64_elf, "O0", true, x86_prologue},
      {x86_64_elf, "O2", true, {}},
      {i686_elf, "O0", false, x86_prologue},
      {i686_elf, "O2", false, {}},
      {aarch64_elf, "O0", false, {"stp", "mov"}},
      {aarch64_elf, "O2", false, {}},
      {aarch64_elf, "O0", true, {"stp", "mov"}},
      {aarch64_elf, "O2", true, {}},
      // Debian's armhf compiler emits Thumb-2 code; crt files add ARM code.
      {arm_elf, "O0", false, {"push", "sub"}},
      {arm_elf, "O2", false, {}},
      // Position-independent MIPS code starts by setting up $gp.
      {mips_elf, "O0", false, {"lui", "addiu"}},
      {mips_elf, "O2", false, {}},
      {x64_pe, "O0", false, x86_prologue},
      {x64_pe, "O2", false, {}},
      {x86_pe, "O0", false, x86_prologue},
      {x86_pe, "O2", false, {}},
  };
}

// GoogleTest makes a new fixture object for each test, so SetUp() fills the sample, database and
// symbols afresh for each.
class CompiledBinary : public testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string why;
    // An empty result means there is no sample to test. Skipping here, like a failed ASSERT below,
    // also keeps the test body from running.
    auto built = glimra_test::build_sample(GetParam().toolchain, GetParam().opt, GetParam().stripped, why);
    if (!built) GTEST_SKIP() << why;
    sample_ = *built;
    std::string error;
    ASSERT_TRUE(glimra_host::load_binary_database(sample_.path, {}, db_, error)) << error;
    // Names and addresses come from the unstripped copy while the database comes from
    // sample_.path, so a stripped program can still be checked symbol by symbol.
    symbols_ = glimra_test::text_symbols(GetParam().toolchain, sample_.unstripped);
    ASSERT_TRUE(symbols_.count("glimra_add")) << "nm found no glimra_add";
  }

  // The sample's own functions: main and glimra_*, as nm lists them.
  std::map<std::string, glimra_test::SymbolInfo> own_functions() const {
    std::map<std::string, glimra_test::SymbolInfo> own;
    // rfind with position 0 matches only at the beginning: "glimra_add" is kept, "x_glimra_add" is
    // not.
    for (const auto& [name, info] : symbols_)
      if (name == "main" || name.rfind("glimra_", 0) == 0) own[name] = info;
    return own;
  }

  // Matches the exact start only; an address inside a function gives null. The pointer refers into
  // db_.functions.
  const glimra_host::Function* function_at(std::uint64_t start) const {
    for (const auto& f : db_.functions)
      if (f.start == start) return &f;
    return nullptr;
  }

  glimra_test::SampleBinary sample_;
  Database db_;
  std::map<std::string, glimra_test::SymbolInfo> symbols_;
};

TEST_P(CompiledBinary, AddressWidthEntryAndRangeFollowTheFile) {
  EXPECT_EQ(db_.bits, GetParam().toolchain.bits);
  ASSERT_TRUE(db_.entry.has_value());
  EXPECT_GE(*db_.entry, db_.low);
  EXPECT_LT(*db_.entry, db_.end);
  // front() and back() below are undefined on an empty vector, so this has to stop the test.
  ASSERT_FALSE(db_.items.empty());
  EXPECT_GE(db_.items.front().start, db_.low);
  // The end is exclusive: the last item may finish exactly at db_.end, while the entry above must
  // lie below it.
  EXPECT_LE(db_.items.back().start + db_.items.back().size, db_.end);
}

TEST_P(CompiledBinary, FunctionsCoverTheirSymbolsAndNeverOverlap) {
  // Starting at 1 gives each function a predecessor and makes no comparison for an empty list.
  // Touching functions pass, since an end is exclusive.
  for (std::size_t i = 1; i < db_.functions.size(); ++i)
    EXPECT_LE(db_.functions[i - 1].end, db_.functions[i].start) << db_.functions[i].name;
  for (const auto& [name, symbol] : own_functions()) {
    const glimra_host::Function* f = function_at(symbol.address);
    ASSERT_NE(f, nullptr) << name << " at 0x" << std::hex << symbol.address;
    if (GetParam().stripped) {
      EXPECT_EQ(f->name.rfind("sub_", 0), 0u) << f->name;
    } else {
      // The names from nm are compared here without the toolchain's prefix, which the loaded name
      // keeps, as in "_glimra_add" for 32-bit PE.
      EXPECT_EQ(f->name, GetParam().toolchain.symbol_prefix + name);
    }
    if (symbol.size != 0) {
      EXPECT_EQ(f->end, symbol.address + symbol.size) << name;
    } else {
      EXPECT_GT(f->end, f->start) << name;  // COFF symbols carry no size
    }
  }
}

TEST_P(CompiledBinary, InstructionsSitWhereObjdumpListsThem) {
  auto listed = glimra_test::objdump_instructions(GetParam().toolchain, sample_.path);
  ASSERT_FALSE(listed.empty());
  // Inside the sample's own functions every instruction start agrees.
  for (const auto& [name, symbol] : own_functions()) {
    const glimra_host::Function* f = function_at(symbol.address);
    ASSERT_NE(f, nullptr) << name;
    // Comparing whole vectors also catches a duplicate or misordered start, not just a missing
    // one.
    std::vector<std::uint64_t> expected, found;
    for (const auto& insn : listed)
      if (insn.address >= f->start && insn.address < f->end) expected.push_back(insn.address);
    for (const auto& item : db_.items)
      if (item.kind == ItemKind::Code && item.start >= f->start && item.start < f->end)
        found.push_back(item.start);
    EXPECT_EQ(found, expected) << name;
  }
  // Over the whole file the counts agree within half a percent.
  std::size_t code = static_cast<std::size_t>(std::count_if(
      db_.items.begin(), db_.items.end(), [](const auto& i) { return i.kind == ItemKind::Code; }));
  // Converted before subtracting, because an unsigned 990 - 1000 would wrap around.
  double difference = std::abs(static_cast<double>(code) - static_cast<double>(listed.size()));
  // With 2000 instructions listed, a difference of 10 passes and 11 fails.
  EXPECT_LE(difference, 0.005 * static_cast<double>(listed.size()))
      << code << " instruction items, objdump lists " << listed.size();
}

// At -O0 every function sets up its frame the same way.
class CompiledPrologue : public CompiledBinary {};

TEST_P(CompiledPrologue, StartsGlimraFill) {
  const auto& prologue = GetParam().prologue;
  auto fill = symbols_.find("glimra_fill");
  ASSERT_NE(fill, symbols_.end());
  std::size_t index = glimra_host::first_item_at_or_after(db_, fill->second.address);
  // Keeps index + k in bounds below. With 100 items and two mnemonics, index 97 passes and 98
  // fails.
  ASSERT_LT(index + prologue.size(), db_.items.size());
  // The lookup may return a later item when none starts at the address itself.
  ASSERT_EQ(db_.items[index].start, fill->second.address);
  for (std::size_t k = 0; k < prologue.size(); ++k) {
    const auto& item = db_.items[index + k];
    EXPECT_EQ(item.kind, ItemKind::Code);
    EXPECT_EQ(glimra_host::item_text(db_, item), prologue[k]) << "instruction " << k;
  }
  EXPECT_FALSE(glimra_host::item_operands(db_, index).empty());
}

INSTANTIATE_TEST_SUITE_P(Samples, CompiledBinary, testing::ValuesIn(cases()), case_name);

// Selects by prologue, not by opt, so an O0 case added without mnemonics would not run in
// CompiledPrologue.
std::vector<Case> unoptimised_cases() {
  std::vector<Case> chosen;
  for (const Case& c : cases())
    if (!c.prologue.empty()) chosen.push_back(c);
  return chosen;
}
INSTANTIATE_TEST_SUITE_P(Samples, CompiledPrologue, testing::ValuesIn(unoptimised_cases()), case_name);

}  // namespace
