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

}  // namespace glimra_host
