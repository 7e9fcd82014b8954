// How one instruction moves control, read from its bytes alone (no
// decoder): for finding call targets, tail calls and where a function's
// code ends. Covers x86, x86-64, AArch64, ARM, Thumb and MIPS; what it
// does not know is taken to fall through.
#pragma once

#include <cstdint>

#include "host/binary/binary_image.h"

namespace glimra_host {

enum class FlowKind : std::uint8_t {
  Next,          // falls through to the next instruction
  Call,          // a call; comes back
  Jump,          // an unconditional jump: no fall-through
  Branch,        // a conditional jump: falls through or jumps
  Return,        // returns (or jumps through a register to another function): no fall-through
  IndirectJump,  // a jump through a table or register inside the function: targets unknown
  Stop,          // traps or halts: no fall-through
};

struct InstructionFlow {
  FlowKind kind = FlowKind::Next;
  bool has_target = false;  // a direct target
  std::uint64_t target = 0;
  CodeMode target_mode = CodeMode::X86_64;
  // The next instruction is a branch delay slot (MIPS): control moves after it.
  bool delay_slot = false;
  // A pc-relative load of data from inside the code (ARM and Thumb literal
  // pools): its address and size; size 0 when none.
  std::uint64_t literal = 0;
  unsigned literal_size = 0;
  // A Thumb IT instruction: how many instructions after it are conditional.
  unsigned conditional_after = 0;
  // Alignment padding rather than code (a nop or a zero word).
  bool padding = false;
};

// The flow of the instruction of `size` bytes at `address`, decoded in `mode`.
InstructionFlow instruction_flow(CodeMode mode, unsigned bits, const std::uint8_t* bytes, std::uint64_t size,
                                 std::uint64_t address);

// Whether the instruction may be a direct call or jump, by its first bytes
// alone: a large program has tens of millions of instructions, and the
// scans look at each.
inline bool may_branch_directly(CodeMode mode, const std::uint8_t* b, std::uint64_t size) {
  switch (mode) {
    case CodeMode::X86_32:
    case CodeMode::X86_64: {
      // The size first: it is in the item at hand, the bytes are not.
      if (size == 2) return b[0] == 0xEB;
      if (size != 5 && size != 6) return false;
      const std::uint8_t op = size == 6 && b[0] == 0xF2 ? b[1] : b[0];  // after a bnd prefix
      return op == 0xE8 || op == 0xE9;
    }
    case CodeMode::AArch64: return size == 4 && (b[3] & 0x7C) == 0x14;
    default: return true;
  }
}

}  // namespace glimra_host
