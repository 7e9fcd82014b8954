// How instructions move control, read from their bytes: the encodings that
// function discovery relies on, per instruction set, with their targets.
#include <gtest/gtest.h>

#include <optional>

#include "host/binary/binary_code_flow.h"

namespace {

using glimra_host::CodeMode;
using glimra_host::FlowKind;
using glimra_host::instruction_flow;
using Bytes = std::vector<std::uint8_t>;

// Lowest byte first, whatever the byte order of the machine running the test: 0x94000002 becomes
// 02 00 00 94.
Bytes le32(std::uint32_t w) {
  return {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 24)};
}
// The same word with its highest byte first, for big-endian MIPS: 0x03E00008 becomes 03 E0 00 08.
Bytes be32(std::uint32_t w) {
  return {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
          static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
}
// A Thumb instruction of one or two halfwords, as stored (little-endian).
Bytes thumb(std::uint16_t first, std::optional<std::uint16_t> second = std::nullopt) {
  // Each halfword is swapped on its own and the first one stays in front: 0xF000, 0xF800 is stored
  // as 00 F0 00 F8. Passing 0xF000F800 to le32 would give 00 F8 00 F0, a different instruction.
  Bytes b{static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(first >> 8)};
  // Tests presence, not value, so a second halfword of zero would still be stored.
  if (second) {
    b.push_back(static_cast<std::uint8_t>(*second));
    b.push_back(static_cast<std::uint8_t>(*second >> 8));
  }
  return b;
}

// One encoding and the flow it must yield. A target of nullopt is itself an expectation: the
// decoder must then report no target, as for a return or a jump through a register.
struct Case {
  const char* label;
  CodeMode mode;
  Bytes bytes;
  std::uint64_t address;
  FlowKind kind;
  std::optional<std::uint64_t> target;
  CodeMode target_mode = CodeMode::X86_64;  // checked where the set changes
};

// The width matters where a target passes the top of the address space: the x86 jmp at 0xFFFFFFFB
// is five bytes long with displacement 0, so its target 0x100000000 must wrap to 0.
unsigned bits_of(CodeMode mode) { return mode == CodeMode::X86_64 || mode == CodeMode::AArch64 ? 64 : 32; }

// The kinds follow what happens to control, not the mnemonic alone. A call through a register is
// still a Call, only without a target. A conditional return such as bxeq lr counts as Next,
// because execution may go on after it. For MIPS jr the register decides: ra and t9 give Return,
// v0 gives IndirectJump.
TEST(InstructionFlow, BranchesCallsAndReturnsOfEveryInstructionSet) {
  // An x86 target counts from the end of the instruction: the five-byte call at 0x1000 with
  // displacement 0x10 reaches 0x1015, and the two-byte je with the same displacement reaches
  // 0x1012. AArch64 counts in words from the instruction itself, so bl with an offset of 2 reaches
  // 0x1008.
  const CodeMode x64 = CodeMode::X86_64, x86 = CodeMode::X86_32, a64 = CodeMode::AArch64, arm = CodeMode::Arm,
                 t32 = CodeMode::Thumb, mips = CodeMode::Mips32Be;
  // ARM counts from the address plus 8 and Thumb from the address plus 4. The H bit of an ARM blx
  // adds 2, giving 0x100A. A Thumb blx to ARM rounds its base down to a word: 0x1002 + 4 = 0x1006
  // becomes 0x1004. MIPS branches count words from the delay slot, 0x1004 + 3 * 4 = 0x1010, while
  // jal keeps the top four address bits: 0x100 * 4 = 0x400 in region 0x10000000 gives 0x10000400.
  const Case cases[] = {
      {"x64 call rel32", x64, {0xE8, 0x10, 0, 0, 0}, 0x1000, FlowKind::Call, 0x1015},
      {"x64 bnd call", x64, {0xF2, 0xE8, 0, 0, 0, 0}, 0x1000, FlowKind::Call, 0x1006},
      {"x64 jmp back to itself", x64, {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}, 0x1000, FlowKind::Jump, 0x1000},
      {"x64 short jmp", x64, {0xEB, 0xFE}, 0x1000, FlowKind::Jump, 0x1000},
      {"x64 je rel8", x64, {0x74, 0x10}, 0x1000, FlowKind::Branch, 0x1012},
      {"x64 je rel32", x64, {0x0F, 0x84, 0x10, 0, 0, 0}, 0x1000, FlowKind::Branch, 0x1016},
      {"x64 ret", x64, {0xC3}, 0x1000, FlowKind::Return, std::nullopt},
      {"x64 rep ret", x64, {0xF3, 0xC3}, 0x1000, FlowKind::Return, std::nullopt},
      {"x64 jmp rax", x64, {0xFF, 0xE0}, 0x1000, FlowKind::IndirectJump, std::nullopt},
      {"x64 jmp r11", x64, {0x41, 0xFF, 0xE3}, 0x1000, FlowKind::IndirectJump, std::nullopt},
      {"x64 call rax", x64, {0xFF, 0xD0}, 0x1000, FlowKind::Call, std::nullopt},
      {"x64 ud2", x64, {0x0F, 0x0B}, 0x1000, FlowKind::Stop, std::nullopt},
      {"x64 mov is no branch", x64, {0x48, 0x89, 0xC3}, 0x1000, FlowKind::Next, std::nullopt},
      {"x86 jmp wraps at 32 bits", x86, {0xE9, 0, 0, 0, 0}, 0xFFFFFFFB, FlowKind::Jump, 0},
      {"aarch64 bl", a64, le32(0x94000002), 0x1000, FlowKind::Call, 0x1008},
      {"aarch64 b back", a64, le32(0x17FFFFFF), 0x1000, FlowKind::Jump, 0xFFC},
      {"aarch64 b.eq", a64, le32(0x54000040), 0x1000, FlowKind::Branch, 0x1008},
      {"aarch64 cbz", a64, le32(0xB4000040), 0x1000, FlowKind::Branch, 0x1008},
      {"aarch64 tbz", a64, le32(0x36000040), 0x1000, FlowKind::Branch, 0x1008},
      {"aarch64 ret", a64, le32(0xD65F03C0), 0x1000, FlowKind::Return, std::nullopt},
      {"aarch64 br x16", a64, le32(0xD61F0200), 0x1000, FlowKind::IndirectJump, std::nullopt},
      {"aarch64 blr x1", a64, le32(0xD63F0020), 0x1000, FlowKind::Call, std::nullopt},
      {"arm bl", arm, le32(0xEB000000), 0x1000, FlowKind::Call, 0x1008, arm},
      {"arm blx to thumb", arm, le32(0xFA000000), 0x1000, FlowKind::Call, 0x1008, t32},
      {"arm blx to thumb, H set", arm, le32(0xFB000000), 0x1000, FlowKind::Call, 0x100A, t32},
      {"arm b", arm, le32(0xEA000000), 0x1000, FlowKind::Jump, 0x1008, arm},
      {"arm beq", arm, le32(0x0A000000), 0x1000, FlowKind::Branch, 0x1008, arm},
      {"arm bx lr", arm, le32(0xE12FFF1E), 0x1000, FlowKind::Return, std::nullopt},
      {"arm bxeq lr goes on", arm, le32(0x012FFF1E), 0x1000, FlowKind::Next, std::nullopt},
      {"arm pop {r4, pc}", arm, le32(0xE8BD8010), 0x1000, FlowKind::Return, std::nullopt},
      {"arm ldr pc, [sp], #4", arm, le32(0xE49DF004), 0x1000, FlowKind::Return, std::nullopt},
      {"arm mov pc, lr", arm, le32(0xE1A0F00E), 0x1000, FlowKind::Return, std::nullopt},
      {"arm ldr pc, [pc, r0, lsl #2]", arm, le32(0xE79FF100), 0x1000, FlowKind::IndirectJump, std::nullopt},
      {"arm addls pc, pc, r0, lsl #2", arm, le32(0x908FF100), 0x1000, FlowKind::IndirectJump, std::nullopt},
      {"thumb bx lr", t32, thumb(0x4770), 0x1000, FlowKind::Return, std::nullopt},
      {"thumb pop {r4, pc}", t32, thumb(0xBD10), 0x1000, FlowKind::Return, std::nullopt},
      {"thumb b.n to itself", t32, thumb(0xE7FE), 0x1000, FlowKind::Jump, 0x1000, t32},
      {"thumb beq.n", t32, thumb(0xD000), 0x1000, FlowKind::Branch, 0x1004, t32},
      {"thumb cbz", t32, thumb(0xB108), 0x1000, FlowKind::Branch, 0x1006, t32},
      {"thumb bl", t32, thumb(0xF000, 0xF800), 0x1000, FlowKind::Call, 0x1004, t32},
      {"thumb bl to itself", t32, thumb(0xF7FF, 0xFFFE), 0x1000, FlowKind::Call, 0x1000, t32},
      {"thumb blx to arm, aligned", t32, thumb(0xF000, 0xE800), 0x1002, FlowKind::Call, 0x1004, arm},
      {"thumb b.w", t32, thumb(0xF000, 0xB800), 0x1000, FlowKind::Jump, 0x1004, t32},
      {"thumb beq.w", t32, thumb(0xF000, 0x8000), 0x1000, FlowKind::Branch, 0x1004, t32},
      {"thumb pop.w {.., pc}", t32, thumb(0xE8BD, 0x8FF0), 0x1000, FlowKind::Return, std::nullopt},
      {"thumb ldr.w pc, [sp], #4", t32, thumb(0xF85D, 0xFB04), 0x1000, FlowKind::Return, std::nullopt},
      {"thumb tbb", t32, thumb(0xE8DF, 0xF000), 0x1000, FlowKind::IndirectJump, std::nullopt},
      {"thumb nop.w is no branch", t32, thumb(0xF3AF, 0x8000), 0x1000, FlowKind::Next, std::nullopt},
      {"mips jr ra", mips, be32(0x03E00008), 0x1000, FlowKind::Return, std::nullopt},
      {"mips jr t9 (tail call)", mips, be32(0x03200008), 0x1000, FlowKind::Return, std::nullopt},
      {"mips jr v0 (table)", mips, be32(0x00400008), 0x1000, FlowKind::IndirectJump, std::nullopt},
      {"mips jalr t9", mips, be32(0x0320F809), 0x1000, FlowKind::Call, std::nullopt},
      {"mips jal in its region", mips, be32(0x0C000100), 0x10400000, FlowKind::Call, 0x10000400},
      {"mips bal", mips, be32(0x04110003), 0x1000, FlowKind::Call, 0x1010},
      {"mips b", mips, be32(0x10000003), 0x1000, FlowKind::Jump, 0x1010},
      {"mips beqz back", mips, be32(0x1080FFFF), 0x1000, FlowKind::Branch, 0x1000},
      {"mips bltz", mips, be32(0x04800003), 0x1000, FlowKind::Branch, 0x1010},
      {"mips break", mips, be32(0x0000000D), 0x1000, FlowKind::Stop, std::nullopt},
      {"mipsel jr ra", CodeMode::Mips32Le, le32(0x03E00008), 0x1000, FlowKind::Return, std::nullopt},
  };
  // EXPECT lets the loop go on after a mismatch, so one run reports every failing row by its
  // label.
  for (const Case& c : cases) {
    const auto f = instruction_flow(c.mode, bits_of(c.mode), c.bytes.data(), c.bytes.size(), c.address);
    EXPECT_EQ(f.kind, c.kind) << c.label;
    EXPECT_EQ(f.has_target, c.target.has_value()) << c.label;
    // The target may be read only when the row has one; dereferencing an empty optional is
    // undefined.
    if (c.target) {
      EXPECT_EQ(f.target, *c.target) << c.label << std::hex << " got 0x" << f.target;
    }
    // Only ARM and Thumb rows name the mode they land in. Rows of the other sets keep the field's
    // default, which says nothing about their target, so comparing it would fail for AArch64 or
    // MIPS for no reason.
    if (c.target && (c.mode == arm || c.mode == t32)) {
      EXPECT_EQ(f.target_mode, c.target_mode) << c.label;
    }
    // Both byte orders of MIPS have delay slots. Calls, jumps, branches and returns must report
    // one, break (Stop) must not, and for the other instruction sets the flag must stay false in
    // each row.
    const bool mips_branch = c.mode == mips || c.mode == CodeMode::Mips32Le;
    EXPECT_EQ(f.delay_slot, mips_branch && c.kind != FlowKind::Next && c.kind != FlowKind::Stop) << c.label;
  }
}

// Literal pools, alignment padding and IT blocks: what tells code that
// runs from bytes that do not.
TEST(InstructionFlow, LiteralsPaddingAndConditionalBlocks) {
  // A load relative to the program counter: literal is the absolute address it reads, size the
  // number of bytes read there.
  struct Literal {
    const char* label;
    CodeMode mode;
    Bytes bytes;
    std::uint64_t address, literal;
    unsigned size;
  };
  // ARM adds the offset to the address plus 8: 0x1008 + 8 = 0x1010, and 0x1008 - 4 = 0x1004 when
  // it is negative. Thumb first rounds the address plus 4 down to a word: at 0x1002 that is
  // 0x1004, and 4 more gives 0x1008. The size follows the register loaded, 8 bytes for d0 and x0,
  // 4 for r0 and w0.
  const Literal literals[] = {
      {"arm ldr r0, [pc, #8]", CodeMode::Arm, le32(0xE59F0008), 0x1000, 0x1010, 4},
      {"arm ldr r0, [pc, #-4]", CodeMode::Arm, le32(0xE51F0004), 0x1000, 0x1004, 4},
      {"arm vldr d0, [pc, #8]", CodeMode::Arm, le32(0xED9F0B02), 0x1000, 0x1010, 8},
      {"thumb ldr r0, [pc, #4], pc aligned down", CodeMode::Thumb, thumb(0x4801), 0x1002, 0x1008, 4},
      {"thumb ldr.w r3, [pc, #8]", CodeMode::Thumb, thumb(0xF8DF, 0x3008), 0x1000, 0x100C, 4},
      {"thumb vldr d0, [pc, #8]", CodeMode::Thumb, thumb(0xED9F, 0x0B02), 0x1000, 0x100C, 8},
      {"aarch64 ldr x0, literal", CodeMode::AArch64, le32(0x58000040), 0x1000, 0x1008, 8},
      {"aarch64 ldr w0, literal", CodeMode::AArch64, le32(0x18000040), 0x1000, 0x1008, 4},
  };
  for (const Literal& c : literals) {
    const auto f = instruction_flow(c.mode, bits_of(c.mode), c.bytes.data(), c.bytes.size(), c.address);
    EXPECT_EQ(f.literal, c.literal) << c.label;
    EXPECT_EQ(f.literal_size, c.size) << c.label;
  }
  // Rows with padding false are near twins of fillers, there to catch a test for padding that is
  // too loose.
  struct Pad {
    const char* label;
    CodeMode mode;
    Bytes bytes;
    bool padding;
  };
  // An x86 filler must leave its register unchanged: lea esi, [esi + 0] does, while lea esi, [edi
  // + 0] differs by one bit of its second byte and overwrites esi. A zero word counts as padding
  // in ARM and MIPS code, yet the Thumb halfword 0x0008 copies r1 to r0 and is code.
  const Pad pads[] = {
      {"x64 nopw", CodeMode::X86_64, {0x66, 0x0F, 0x1F, 0x44, 0, 0}, true},
      {"x64 int3", CodeMode::X86_64, {0xCC}, true},
      {"x86 lea esi, [esi + 0]", CodeMode::X86_32, {0x8D, 0x76, 0x00}, true},
      {"x86 lea esi, [esi + eiz + 0]", CodeMode::X86_32, {0x8D, 0xB4, 0x26, 0, 0, 0, 0}, true},
      {"x86 lea esi, [edi + 0] is code", CodeMode::X86_32, {0x8D, 0x77, 0x00}, false},
      {"x86 mov esi, esi", CodeMode::X86_32, {0x89, 0xF6}, true},
      {"aarch64 nop", CodeMode::AArch64, le32(0xD503201F), true},
      {"arm nop", CodeMode::Arm, le32(0xE320F000), true},
      {"arm zero word", CodeMode::Arm, le32(0), true},
      {"thumb nop", CodeMode::Thumb, thumb(0xBF00), true},
      {"thumb nop.w", CodeMode::Thumb, thumb(0xF3AF, 0x8000), true},
      {"thumb movs r0, r1 is code", CodeMode::Thumb, thumb(0x0008), false},
      {"mips nop", CodeMode::Mips32Be, be32(0), true},
  };
  for (const Pad& c : pads) {
    // None of these encodings depends on its own address, so one address serves all rows.
    const auto f = instruction_flow(c.mode, bits_of(c.mode), c.bytes.data(), c.bytes.size(), 0x1000);
    EXPECT_EQ(f.padding, c.padding) << c.label;
  }
  // it eq; itt eq; ite eq; itttt eq
  const std::pair<std::uint16_t, unsigned> blocks[] = {{0xBF08, 1}, {0xBF04, 2}, {0xBF0C, 2}, {0xBF01, 4}};
  // The lowest set bit of the IT instruction's last four bits ends the block: bit 3 (0xBF08) means
  // one instruction, bit 2 two, bit 0 four. 0xBF0C also has bit 3 set, but that only turns the
  // second instruction into an "else", so the count stays 2.
  for (const auto& [word, count] : blocks) {
    const Bytes b = thumb(word);
    // Only the two bytes of the IT instruction are passed, so the count must come from them and
    // not from the instructions that follow.
    EXPECT_EQ(instruction_flow(CodeMode::Thumb, 32, b.data(), 2, 0x1000).conditional_after, count)
        << std::hex << word;
  }
}

}  // namespace
