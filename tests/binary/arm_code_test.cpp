// Stripped ARM programs, whose mapping symbols ($a, $t, $d) are gone: the
// loader tells ARM code, Thumb code and literal pools apart by following
// control flow. Checked against objdump -d of the unstripped build, which
// honours the mapping symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <sstream>

#include "host/binary/binary_loader.h"
#include "tests/binary/toolchains.h"
#include "tests/support/run_host.h"

namespace {

using glimra_host::Database;
using glimra_host::ItemKind;
using glimra_test::toolchains::arm_elf;

struct ArmCase {
  std::string name;
  std::vector<std::string> flags;
};

void PrintTo(const ArmCase& c, std::ostream* os) { *os << c.name; }

// What objdump lists in code: instructions by address with their mnemonic
// (".n" and ".w" dropped: Capstone's are the same otherwise, but for adr,
// which objdump writes as add), and the literal-pool words.
struct Listing {
  std::map<std::uint64_t, std::string> instructions;
  std::vector<std::uint64_t> words;
};

std::string plain_mnemonic(std::string m) {
  if (m.size() > 2 && (m.ends_with(".n") || m.ends_with(".w"))) m.resize(m.size() - 2);
  return m == "adr" ? "add" : m;
}

Listing objdump_listing(const std::string& path) {
  Listing listing;
  auto objdump = glimra_test::find_on_path(arm_elf.prefix + "objdump");
  if (!objdump) return listing;
  const glimra_test::HostResult dumped = glimra_test::run_program(*objdump, {"-d", path});
  // "     5a0:\tf8df 3010 \tldr.w\tr3, [pc, #16]" and "     5b4:\t00001a4c \t.word\t0x00001a4c"
  static const std::regex line(R"(^\s*([0-9a-f]+):\t[0-9a-f ]+\t(\S+))");
  std::istringstream lines(dumped.out);
  std::string text;
  std::smatch m;
  while (std::getline(lines, text)) {
    if (!std::regex_search(text, m, line)) continue;
    const std::uint64_t address = std::stoull(m[1].str(), nullptr, 16);
    const std::string mnemonic = m[2].str();
    if (mnemonic == ".word") listing.words.push_back(address);
    else if (mnemonic[0] != '.') listing.instructions[address] = plain_mnemonic(mnemonic);
  }
  return listing;
}

class StrippedArm : public testing::TestWithParam<ArmCase> {
 protected:
  void SetUp() override {
    std::string why;
    auto built = glimra_test::build_fixture(arm_elf, "literal_pool.c", GetParam().flags, true, why);
    if (!built) GTEST_SKIP() << why;
    std::string error;
    ASSERT_TRUE(glimra_host::load_binary_database(built->path, {}, db_, error)) << error;
    listing_ = objdump_listing(built->unstripped);
    ASSERT_FALSE(listing_.instructions.empty()) << "objdump listed nothing";
    for (const auto& [name, symbol] : glimra_test::text_symbols(arm_elf, built->unstripped))
      if (name == "main" || name.rfind("glimra_", 0) == 0) own_[name] = symbol;
    ASSERT_TRUE(own_.count("glimra_kind")) << "nm found no glimra_kind";
  }

  // The item that holds `address`, if any.
  const glimra_host::Item* item_at(std::uint64_t address) const {
    auto it = std::upper_bound(db_.items.begin(), db_.items.end(), address,
                               [](std::uint64_t a, const glimra_host::Item& i) { return a < i.start; });
    if (it == db_.items.begin()) return nullptr;
    --it;
    return address < it->start + it->size ? &*it : nullptr;
  }

  Database db_;
  Listing listing_;
  std::map<std::string, glimra_test::SymbolInfo> own_;
};

TEST_P(StrippedArm, LiteralPoolsAreDataAndTheCodeAroundThemIsRight) {
  std::size_t pool_words = 0;
  for (const auto& [name, symbol] : own_) {
    const std::uint64_t start = symbol.address, end = symbol.address + symbol.size;
    std::map<std::uint64_t, std::string> expected, found;
    for (auto it = listing_.instructions.lower_bound(start);
         it != listing_.instructions.end() && it->first < end; ++it)
      expected.insert(*it);
    for (std::size_t i = glimra_host::first_item_at_or_after(db_, start);
         i < db_.items.size() && db_.items[i].start < end; ++i) {
      if (db_.items[i].kind == ItemKind::Code)
        found[db_.items[i].start] = plain_mnemonic(std::string(glimra_host::item_text(db_, db_.items[i])));
    }
    EXPECT_EQ(found, expected) << name;
    for (std::uint64_t word : listing_.words) {
      if (word < start || word >= end) continue;
      ++pool_words;
      for (std::uint64_t byte = word; byte < word + 4; ++byte) {
        const glimra_host::Item* item = item_at(byte);
        ASSERT_NE(item, nullptr) << name << ": no item at 0x" << std::hex << byte;
        EXPECT_EQ(item->kind, ItemKind::Data) << name << ": literal byte at 0x" << std::hex << byte;
      }
    }
  }
  EXPECT_GT(pool_words, 0u) << "the build has no literal pool in the program's functions";
}

// Over the whole file, start-up code and PLT included, nearly every
// instruction objdump lists is a code item and nearly every code item is one
// of them (padding is where the two may differ).
TEST_P(StrippedArm, CodeItemsAgreeWithObjdumpOverTheWholeFile) {
  std::size_t code = 0, agreed = 0;
  for (const auto& item : db_.items) {
    if (item.kind != ItemKind::Code) continue;
    ++code;
    if (listing_.instructions.count(item.start)) ++agreed;
  }
  const double listed = static_cast<double>(listing_.instructions.size());
  EXPECT_GE(static_cast<double>(agreed), 0.995 * listed)
      << agreed << " of " << listed << " listed instructions";
  EXPECT_GE(static_cast<double>(agreed), 0.995 * static_cast<double>(code))
      << agreed << " of " << code << " code items";
}

INSTANTIATE_TEST_SUITE_P(Builds, StrippedArm,
                         testing::Values(ArmCase{"thumb_O0", {"-O0"}}, ArmCase{"thumb_O2", {"-O2"}},
                                         // ARM functions beside the C library's Thumb start-up code.
                                         ArmCase{"arm_O2", {"-O2", "-marm"}}),
                         [](const testing::TestParamInfo<ArmCase>& info) { return info.param.name; });

}  // namespace
