// Flat files loaded with --raw: each instruction set's decoder, operand texts
// made on demand, bytes that do not decode, zero padding, and the refusals.
#include <gtest/gtest.h>

#include "host/binary/binary_loader.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_host::Database;
using glimra_host::ItemKind;

struct RawCase {
  std::string arch;
  std::string bytes;
  unsigned bits;
  std::vector<std::string> mnemonics;
  // Operand texts of the second instruction.
  std::vector<std::string> second_operands;
};

void PrintTo(const RawCase& c, std::ostream* os) { *os << c.arch; }

class RawArch : public testing::TestWithParam<RawCase> {};

bool load_raw(const std::string& path, const std::string& arch, std::uint64_t base, Database& db,
              std::string& error) {
  glimra_host::BinaryOptions options;
  options.raw_arch = arch;
  options.base = base;
  return glimra_host::load_binary_database(path, options, db, error);
}

TEST_P(RawArch, DecodesEachInstructionWithTheArchitecturesDecoder) {
  const RawCase& c = GetParam();
  glimra_test::TempDir dir;
  std::string path = dir.write("code.bin", c.bytes);
  Database db;
  std::string error;
  ASSERT_TRUE(load_raw(path, c.arch, 0x1000, db, error)) << error;
  EXPECT_EQ(db.bits, c.bits);
  EXPECT_EQ(db.low, 0x1000u);
  EXPECT_EQ(db.end, 0x1000u + c.bytes.size());
  EXPECT_EQ(db.entry, std::optional<std::uint64_t>(0x1000));
  EXPECT_TRUE(db.functions.empty());
  std::vector<std::string> mnemonics;
  for (const auto& item : db.items) {
    EXPECT_EQ(item.kind, ItemKind::Code) << std::hex << item.start;
    mnemonics.emplace_back(glimra_host::item_text(db, item));
  }
  EXPECT_EQ(mnemonics, c.mnemonics);
  ASSERT_GE(db.items.size(), 2u);
  EXPECT_EQ(glimra_host::item_operands(db, 1), c.second_operands);
}

INSTANTIATE_TEST_SUITE_P(
    Architectures, RawArch,
    testing::Values(
        // push rbp; mov rbp, rsp; rep stosd; lock cmpxchg [rdi], esi; ret
        RawCase{"x86-64",
                std::string("\x55\x48\x89\xe5\xf3\xab\xf0\x0f\xb1\x37\xc3", 11),
                64,
                {"push", "mov", "rep stosd", "lock cmpxchg", "ret"},
                {"rbp", "rsp"}},
        // push ebp; mov ebp, esp; call (relative, printed as its target); ret
        RawCase{"x86",
                std::string("\x55\x89\xe5\xe8\x00\x00\x00\x00\xc3", 9),
                32,
                {"push", "mov", "call", "ret"},
                {"ebp", "esp"}},
        // push {fp, lr}; ldr r0, [r1, #4]; bx lr
        RawCase{"arm",
                std::string("\x00\x48\x2d\xe9\x04\x00\x91\xe5\x1e\xff\x2f\xe1", 12),
                32,
                {"push", "ldr", "bx"},
                {"r0", "[r1, #4]"}},
        // push {r7, lr}; ldr.w r0, [r1, #4]; bx lr
        RawCase{"thumb",
                std::string("\x80\xb5\xd1\xf8\x04\x00\x70\x47", 8),
                32,
                {"push", "ldr.w", "bx"},
                {"r0", "[r1, #4]"}},
        // stp x29, x30, [sp, #-16]!; mov x29, sp; ret
        RawCase{"aarch64",
                std::string("\xfd\x7b\xbf\xa9\xfd\x03\x00\x91\xc0\x03\x5f\xd6", 12),
                64,
                {"stp", "mov", "ret"},
                {"x29", "sp"}},
        // addiu $sp, $sp, -32; sw $ra, 28($sp); jr $ra; nop (the delay slot)
        RawCase{"mips",
                std::string("\x27\xbd\xff\xe0\xaf\xbf\x00\x1c\x03\xe0\x00\x08\x00\x00\x00\x00", 16),
                32,
                {"addiu", "sw", "jr", "nop"},
                {"$ra", "0x1c($sp)"}},
        RawCase{"mipsel",
                std::string("\xe0\xff\xbd\x27\x1c\x00\xbf\xaf\x08\x00\xe0\x03\x00\x00\x00\x00", 16),
                32,
                {"addiu", "sw", "jr", "nop"},
                {"$ra", "0x1c($sp)"}}),
    [](const testing::TestParamInfo<RawCase>& info) {
      std::string name = info.param.arch;
      for (char& ch : name)
        if (ch == '-') ch = '_';
      return name;
    });

struct SweepCase {
  std::string name;
  std::string arch;
  std::string bytes;
  // (offset, size, kind, text) of each item.
  std::vector<std::tuple<std::uint64_t, std::uint64_t, ItemKind, std::string>> items;
};

void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

class RawSweep : public testing::TestWithParam<SweepCase> {};

TEST_P(RawSweep, ItemsFollowTheBytes) {
  glimra_test::TempDir dir;
  std::string path = dir.write("code.bin", GetParam().bytes);
  Database db;
  std::string error;
  ASSERT_TRUE(load_raw(path, GetParam().arch, 0x400000, db, error)) << error;
  std::vector<std::tuple<std::uint64_t, std::uint64_t, ItemKind, std::string>> items;
  for (const auto& item : db.items)
    items.emplace_back(item.start - 0x400000, item.size, item.kind,
                       std::string(glimra_host::item_text(db, item)));
  EXPECT_EQ(items, GetParam().items);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, RawSweep,
    testing::Values(
        // 0x06 is no instruction in 64-bit mode: one data byte, then the sweep goes on.
        SweepCase{"undecodable_byte",
                  "x86-64",
                  std::string("\x06\xc3", 2),
                  {{0, 1, ItemKind::Data, "db"}, {1, 1, ItemKind::Code, "ret"}}},
        // An instruction cut short by the end of the file is data too.
        SweepCase{
            "cut_instruction",
            "x86-64",
            std::string("\xc3\x48\x89", 3),
            {{0, 1, ItemKind::Code, "ret"}, {1, 1, ItemKind::Data, "db"}, {2, 1, ItemKind::Data, "db"}}},
        // Eight or more zero bytes between instructions are alignment padding.
        SweepCase{"zero_padding",
                  "x86-64",
                  std::string("\xc3") + std::string(12, '\0') + "\xc3",
                  {{0, 1, ItemKind::Code, "ret"},
                   {1, 12, ItemKind::Data, "align"},
                   {13, 1, ItemKind::Code, "ret"}}},
        // Fewer are code ("add [rax], al").
        SweepCase{"few_zeros",
                  "x86-64",
                  std::string("\xc3\x00\x00\x00\x00\xc3", 6),
                  {{0, 1, ItemKind::Code, "ret"},
                   {1, 2, ItemKind::Code, "add"},
                   {3, 2, ItemKind::Code, "add"},
                   {5, 1, ItemKind::Code, "ret"}}},
        // On fixed-width instruction sets a word that does not decode is one
        // data item of the set's unit, and the sweep goes on at the next one:
        // Capstone 4 knows no ARMv8.1 atomics (ldaddal w0, w1, [x2]; ret) ...
        SweepCase{"aarch64_unknown_word",
                  "aarch64",
                  std::string("\x41\x00\xe0\xb8\xc0\x03\x5f\xd6", 8),
                  {{0, 4, ItemKind::Data, "dd"}, {4, 4, ItemKind::Code, "ret"}}},
        // ... nor MIPS compares that set a condition code other than $fcc0
        // (c.eq.d $fcc2, $f0, $f2; jr $ra; nop) ...
        SweepCase{
            "mips_unknown_word",
            "mips",
            std::string("\x46\x22\x02\x32\x03\xe0\x00\x08\x00\x00\x00\x00", 12),
            {{0, 4, ItemKind::Data, "dd"}, {4, 4, ItemKind::Code, "jr"}, {8, 4, ItemKind::Code, "nop"}}},
        // ... (an undefined ARM word; bx lr) ...
        SweepCase{"arm_unknown_word",
                  "arm",
                  std::string("\xff\xff\xff\xff\x1e\xff\x2f\xe1", 8),
                  {{0, 4, ItemKind::Data, "dd"}, {4, 4, ItemKind::Code, "bx"}}},
        // ... a halfword on Thumb (hlt, unknown before ARMv8; bx lr), but two
        // where the first names a 32-bit encoding, even one cut short by the end.
        SweepCase{"thumb_unknown_halfword",
                  "thumb",
                  std::string("\x80\xba\x70\x47", 4),
                  {{0, 2, ItemKind::Data, "dw"}, {2, 2, ItemKind::Code, "bx"}}},
        SweepCase{
            "thumb_unknown_32_bit_encoding",
            "thumb",
            std::string("\xff\xff\xff\xff\x70\x47\xff\xf7", 8),
            {{0, 4, ItemKind::Data, "dd"}, {4, 2, ItemKind::Code, "bx"}, {6, 2, ItemKind::Data, "dw"}}}),
    [](const testing::TestParamInfo<SweepCase>& info) { return info.param.name; });

// Operand texts are kept by the instruction's bytes once printed; those of
// an instruction relative to its address must be printed afresh wherever
// the same bytes stand. Asking front to back and back to front must give
// the same texts, and so must the items before and after the kept texts
// are dropped to make room.
TEST(RawLoad, OperandTextsOfTheSameBytesFollowTheirAddress) {
  std::string code;
  for (int i = 0; i < 2; ++i) {
    code += std::string("\x31\xc0", 2);                      // xor eax, eax
    code += std::string("\x48\x8d\x05\x10\x00\x00\x00", 7);  // lea rax, [rip + 0x10]
    code += std::string("\xeb\x00", 2);                      // jmp to the next instruction
    code += std::string("\xe8\x00\x00\x00\x00", 5);          // call the next instruction
    code += std::string("\x8b\x04\x25\x00\x10\x00\x00", 7);  // mov eax, [0x1000]
  }
  // More distinct instructions than are kept at once: mov ecx, N.
  for (std::uint32_t n = 0; n < 40000; ++n) {
    code += '\xb9';
    code.append(reinterpret_cast<const char*>(&n), 4);
  }
  code += std::string("\x31\xc0", 2);
  glimra_test::TempDir dir;
  std::string path = dir.write("code.bin", code);
  Database forward, backward;
  std::string error;
  ASSERT_TRUE(load_raw(path, "x86-64", 0x1000, forward, error)) << error;
  ASSERT_TRUE(load_raw(path, "x86-64", 0x1000, backward, error)) << error;
  ASSERT_EQ(forward.items.size(), 10u + 40000u + 1u);

  std::vector<std::vector<std::string>> ahead(forward.items.size()), behind(forward.items.size());
  for (std::size_t i = 0; i < forward.items.size(); ++i) ahead[i] = glimra_host::item_operands(forward, i);
  for (std::size_t i = backward.items.size(); i-- > 0;) behind[i] = glimra_host::item_operands(backward, i);
  EXPECT_EQ(ahead, behind);

  using Texts = std::vector<std::string>;
  EXPECT_EQ(ahead[0], (Texts{"eax", "eax"}));
  EXPECT_EQ(ahead[5], ahead[0]);
  EXPECT_EQ(ahead[4], (Texts{"eax", "[0x0000000000001000]"}));
  EXPECT_EQ(ahead[9], ahead[4]);
  // Relative operands name the address they come to, each its own.
  for (std::size_t i : {1u, 2u, 3u}) {
    EXPECT_NE(ahead[i], ahead[i + 5]) << "item " << i;
    EXPECT_EQ(ahead[i].size(), ahead[i + 5].size()) << "item " << i;
  }
  EXPECT_EQ(ahead[10], (Texts{"ecx", "0x00"}));
  EXPECT_EQ(ahead.back(), ahead[0]);
}

TEST(RawLoad, RefusesWhatCannotBeLoaded) {
  glimra_test::TempDir dir;
  std::string code = dir.write("code.bin", std::string(32, '\x90'));
  std::string empty = dir.write("empty.bin", "");
  struct Refusal {
    std::string path, arch;
    std::uint64_t base;
    std::string message;
  };
  const std::vector<Refusal> refusals = {
      {code, "sparc", 0,
       code + ": unknown architecture 'sparc' for --raw (expected x86, x86-64, arm, thumb, "
              "aarch64, mips or mipsel)"},
      {code, "x86", 0xFFFFFFF0, code + ": 0x20 bytes at base 0xfffffff0 do not fit 32-bit addresses"},
      {code, "mips", 0x100000000, code + ": 0x20 bytes at base 0x100000000 do not fit 32-bit addresses"},
      {empty, "x86", 0, empty + ": empty file: nothing to load at 0x0"},
      {dir.path(), "x86", 0, dir.path() + ": is a directory"},
      {dir.file("missing"), "x86", 0, dir.file("missing") + ": cannot open: No such file or directory"},
  };
  for (const Refusal& r : refusals) {
    Database db;
    std::string error;
    EXPECT_FALSE(load_raw(r.path, r.arch, r.base, db, error)) << r.message;
    EXPECT_EQ(error, r.message);
  }
}

TEST(RawLoad, FillsTheWholeAddressSpaceUpToItsLastAddress) {
  glimra_test::TempDir dir;
  std::string path = dir.write("code.bin", std::string(16, '\x90'));
  Database db;
  std::string error;
  ASSERT_TRUE(load_raw(path, "x86", 0xFFFFFFEF, db, error)) << error;
  EXPECT_EQ(db.end, 0xFFFFFFFFu);
  EXPECT_EQ(db.items.size(), 16u);
}

}  // namespace
