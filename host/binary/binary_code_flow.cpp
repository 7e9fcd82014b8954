/*
 * Tells from one instruction's bytes whether it calls, jumps, branches, returns or stops, and
 * where a direct target or pc-relative literal lies. instruction_flow picks the reader for the
 * instruction set, and each reader tries masked bit patterns in order, so a narrow pattern has to
 * stand before a wider one that also fits. What matches no pattern comes back as the default
 * result, which falls through. Nothing is kept between calls: a Thumb IT block or a MIPS delay
 * slot is reported in the result for the caller to apply.
 */
#include "host/binary/binary_code_flow.h"

#include "host/binary/binary_bytes.h"

namespace glimra_host {
namespace {

// Flipping the sign bit and then subtracting it copies it into all higher bits: for 8 bits, 0xFE
// becomes 0x7E, and 0x7E - 0x80 is -2. Bits above the field are masked off first.
std::int64_t sign_extend(std::uint64_t value, unsigned bits) {
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  return static_cast<std::int64_t>(((value & ((sign << 1) - 1)) ^ sign) - sign);
}

InstructionFlow flow(FlowKind kind) {
  InstructionFlow f;
  f.kind = kind;
  return f;
}

InstructionFlow to(FlowKind kind, std::uint64_t target, CodeMode mode) {
  InstructionFlow f = flow(kind);
  f.has_target = true;
  f.target = target;
  f.target_mode = mode;
  return f;
}

// The kind stays Next: padding still falls through, and the caller decides what to make of it.
InstructionFlow padding() {
  InstructionFlow f;
  f.padding = true;
  return f;
}

InstructionFlow literal(std::uint64_t address, unsigned size) {
  InstructionFlow f;
  f.literal = address;
  f.literal_size = size;
  return f;
}

// `size` has to be the exact instruction length, since displacements are found from the end and
// the length tells encodings apart.
InstructionFlow x86_flow(CodeMode mode, unsigned bits, const std::uint8_t* b, std::uint64_t size,
                         std::uint64_t address) {
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
  std::uint64_t p = 0;
  // bnd, rep (rep ret), branch hints, operand size (long nops)
  while (p < size && (b[p] == 0xF2 || b[p] == 0xF3 || b[p] == 0x3E || b[p] == 0x2E || b[p] == 0x66)) ++p;
  if (p >= size) return {};
  const std::uint8_t op = b[p];
  const std::uint64_t end = address + size;
  // The displacement is the last field and counts from the next instruction: E8 FB FF FF FF at
  // 0x1000 ends at 0x1005, and -5 leads back to 0x1000.
  auto rel = [&](unsigned width) {
    return static_cast<std::uint64_t>(sign_extend(load_uint(b + size - width, width, false), width * 8));
  };
  if (op == 0xC3 || op == 0xC2) return flow(FlowKind::Return);
  // The length check admits only the 32-bit displacement; a form with a 16-bit one is shorter and
  // is not read as a target.
  if ((op == 0xE8 || op == 0xE9) && size == p + 5)
    return to(op == 0xE8 ? FlowKind::Call : FlowKind::Jump, (end + rel(4)) & mask, mode);
  if (op == 0xEB && size == p + 2) return to(FlowKind::Jump, (end + rel(1)) & mask, mode);
  if (((op >= 0x70 && op <= 0x7F) || op == 0xE3) && size == p + 2)
    return to(FlowKind::Branch, (end + rel(1)) & mask, mode);
  if (op == 0x0F && p + 1 < size) {
    const std::uint8_t op2 = b[p + 1];
    if (op2 >= 0x80 && op2 <= 0x8F && size == p + 6) return to(FlowKind::Branch, (end + rel(4)) & mask, mode);
    if (op2 == 0x0B) return flow(FlowKind::Stop);  // ud2
    if (op2 == 0x1F) return padding();             // nop with an operand
  }
  // A REX prefix may come before FF.
  std::uint64_t q = p;
  // Only in 64-bit code are 0x40 to 0x4F prefixes; in 32-bit code they are instructions of their
  // own (inc and dec).
  if (bits == 64 && q < size && (b[q] & 0xF0) == 0x40) ++q;
  if (q + 1 < size && b[q] == 0xFF) {
    // Opcode FF holds several operations, told apart by this field: 2 and 3 are near and far
    // calls, 4 and 5 near and far jumps. The others, such as push, do not move control.
    const unsigned reg = (b[q + 1] >> 3) & 7;
    if (reg == 2 || reg == 3) return flow(FlowKind::Call);
    if (reg == 4 || reg == 5) return flow(FlowKind::IndirectJump);
  }
  if (op == 0x90) return padding();
  // `lea esi, [esi + 0]` and `mov esi, esi` in their lengths: GCC's
  // padding on i386.
  if ((op == 0x8D || op == 0x89) && p + 1 < size) {
    const std::uint8_t modrm = b[p + 1];
    const unsigned mod = modrm >> 6, reg = (modrm >> 3) & 7, rm = modrm & 7;
    if (op == 0x89 && mod == 3 && reg == rm && size == p + 2) return padding();
    if (op == 0x8D && (mod == 1 || mod == 2)) {
      std::uint64_t q = p + 2;
      unsigned base = rm;
      if (rm == 4) {
        // rm 4 means that a SIB byte follows. Its index field has to be 4, which stands for no
        // index; with a real index the lea computes something.
        if (q >= size || ((b[q] >> 3) & 7) != 4) return {};
        base = b[q] & 7;
        ++q;
      }
      const std::uint64_t disp = mod == 1 ? 1 : 4;
      // The lea changes nothing only if it writes its own base register and adds zero. 8D 76 00
      // has reg and rm both 6 and one zero displacement byte, which ends the instruction at size
      // 3.
      bool zero = base == reg && q + disp == size;
      for (std::uint64_t k = q; zero && k < size; ++k) zero = b[k] == 0;
      if (zero) return padding();
    }
  }
  // int3 both traps when run and fills gaps between functions, so it is marked as both.
  if (op == 0xCC) {
    InstructionFlow f = flow(FlowKind::Stop);
    f.padding = true;
    return f;
  }
  if (op == 0xF4) return flow(FlowKind::Stop);
  return {};
}

InstructionFlow aarch64_flow(const std::uint8_t* b, std::uint64_t size, std::uint64_t address) {
  if (size != 4) return {};
  const std::uint32_t w = static_cast<std::uint32_t>(load_uint(b, 4, false));
  const CodeMode m = CodeMode::AArch64;
  // The mask leaves out bit 31, which tells BL from B. Offsets are in words from the instruction
  // itself: 0x97FFFFFF is a call to address - 4.
  if ((w & 0x7C000000u) == 0x14000000u)  // B, BL
    return to((w & 0x80000000u) ? FlowKind::Call : FlowKind::Jump,
              address + static_cast<std::uint64_t>(sign_extend(w & 0x3FFFFFF, 26) * 4), m);
  // The second mask ignores bit 31 (register width) and bit 24 (zero or nonzero), so one test
  // covers all four forms.
  if ((w & 0xFF000010u) == 0x54000000u || (w & 0x7E000000u) == 0x34000000u)  // B.cond, CBZ, CBNZ
    return to(FlowKind::Branch, address + static_cast<std::uint64_t>(sign_extend((w >> 5) & 0x7FFFF, 19) * 4),
              m);
  if ((w & 0x7E000000u) == 0x36000000u)  // TBZ, TBNZ
    return to(FlowKind::Branch, address + static_cast<std::uint64_t>(sign_extend((w >> 5) & 0x3FFF, 14) * 4),
              m);
  if ((w & 0xFFFFFC1Fu) == 0xD65F0000u || w == 0xD65F0BFFu || w == 0xD65F0FFFu) return flow(FlowKind::Return);
  if ((w & 0xFFFFFC1Fu) == 0xD61F0000u) return flow(FlowKind::IndirectJump);
  if ((w & 0xFFFFFC1Fu) == 0xD63F0000u) return flow(FlowKind::Call);
  if (w == 0xD503201Fu) return padding();
  if (w == 0 || (w & 0xFFE0001Fu) == 0xD4200000u) return flow(FlowKind::Stop);  // udf, brk
  if ((w & 0x3B000000u) == 0x18000000u) {                                       // LDR (literal)
    const unsigned opc = w >> 30;
    const bool simd = (w & 0x04000000u) != 0;
    // A SIMD load reads 4, 8 or 16 bytes for opc 0, 1 or 2. A general one reads 8 for opc 1, and
    // otherwise 4, as the sign-extending form loads a word.
    const unsigned bytes = simd ? 4u << opc : opc == 1 ? 8 : 4;
    if (opc == 3) return {};  // prefetch
    return literal(address + static_cast<std::uint64_t>(sign_extend((w >> 5) & 0x7FFFF, 19) * 4), bytes);
  }
  return {};
}

std::uint64_t plus(std::uint64_t base, bool up, std::uint64_t offset) {
  return (up ? base + offset : base - offset) & 0xFFFFFFFFu;
}

InstructionFlow arm_flow(const std::uint8_t* b, std::uint64_t size, std::uint64_t address) {
  if (size != 4) return {};
  const std::uint32_t w = static_cast<std::uint32_t>(load_uint(b, 4, false));
  const std::uint32_t cond = w >> 28;
  const bool always = cond == 0xE;
  // In ARM code the pc reads as two instructions ahead, and branches and literal loads count from
  // there.
  const std::uint64_t pc = address + 8;
  // Condition 0xF marks a separate encoding space, so it is handled before the patterns below,
  // which ignore the condition bits.
  if (cond == 0xF) {
    // Bit 24 adds a halfword, as Thumb code may start between words: 0xFB000000 at 0x1000 calls
    // 0x1008 + 2 = 0x100A.
    if ((w & 0xFE000000u) == 0xFA000000u)  // BLX to Thumb
      return to(FlowKind::Call,
                (pc + static_cast<std::uint64_t>(sign_extend(w & 0xFFFFFF, 24) * 4) + ((w >> 23) & 2)) &
                    0xFFFFFFFFu,
                CodeMode::Thumb);
    return {};
  }
  if (w == 0 || w == 0xE1A00000u || w == 0xE320F000u) return padding();
  if ((w & 0x0E000000u) == 0x0A000000u) {  // B, BL
    const std::uint64_t target =
        (pc + static_cast<std::uint64_t>(sign_extend(w & 0xFFFFFF, 24) * 4)) & 0xFFFFFFFFu;
    // A conditional call needs no kind of its own: control goes on after it whether or not it is
    // taken.
    if (w & 0x01000000u) return to(FlowKind::Call, target, CodeMode::Arm);
    return to(always ? FlowKind::Jump : FlowKind::Branch, target, CodeMode::Arm);
  }
  // A conditional return is reported as falling through, because the code after it runs when the
  // condition fails. The other returns below do the same.
  if ((w & 0x0FFFFFF0u) == 0x012FFF10u) return always ? flow(FlowKind::Return) : InstructionFlow{};  // BX
  if ((w & 0x0FFFFFF0u) == 0x012FFF30u) return flow(FlowKind::Call);  // BLX reg
  if ((w & 0x0E108000u) == 0x08108000u)
    return always ? flow(FlowKind::Return) : InstructionFlow{};  // LDM {.., pc}
  if ((w & 0x0C10F000u) == 0x0410F000u) {                        // LDR pc, ...
    const unsigned rn = (w >> 16) & 0xF;
    // A load relative to pc reads a jump table behind the instruction. It counts as a table jump
    // even when conditional, as in a switch whose bounds check guards the load.
    if (rn == 15) return flow(FlowKind::IndirectJump);
    return always ? flow(rn == 13 ? FlowKind::Return : FlowKind::IndirectJump) : InstructionFlow{};
  }
  // With bit 25 clear, words that have bits 7 and 4 both set are multiplies and halfword or
  // doubleword transfers, which share this space but are not data processing.
  if ((w & 0x0C00F000u) == 0x0000F000u && !((w & 0x02000000u) == 0 && (w & 0x90u) == 0x90u)) {
    // A data-processing instruction that writes pc: `mov pc, lr` returns,
    // `add pc, pc, rN, lsl #2` jumps into a table of branches.
    if ((w & 0x0FFFFFFFu) == 0x01A0F00Eu) return always ? flow(FlowKind::Return) : InstructionFlow{};
    return flow(FlowKind::IndirectJump);
  }
  if ((w & 0xFFF000F0u) == 0xE7F000F0u) return flow(FlowKind::Stop);  // udf
  const bool up = (w & 0x00800000u) != 0;
  // The mask leaves out bit 23, the direction of the offset: 0xE59F0010 at 0x8000 has it set and
  // reads 0x8008 + 0x10 = 0x8018.
  if ((w & 0x0F7F0000u) == 0x051F0000u) return literal(plus(pc, up, w & 0xFFF), 4);
  // ldrd splits its 8-bit offset into two nibbles, at bits 8 to 11 and 0 to 3.
  if ((w & 0x0F7F00F0u) == 0x014F00D0u) return literal(plus(pc, up, ((w >> 4) & 0xF0) | (w & 0xF)), 8);
  if ((w & 0x0F3F0E00u) == 0x0D1F0A00u) return literal(plus(pc, up, (w & 0xFF) * 4), (w & 0x100u) ? 8 : 4);
  return {};
}

// Reads the first halfword before it looks at `size`, so two bytes have to be readable. A jump or
// return inside an IT block looks unconditional here; the caller has to discount it by the
// conditional_after of the IT before it.
InstructionFlow thumb_flow(const std::uint8_t* b, std::uint64_t size, std::uint64_t address) {
  const std::uint32_t hw1 = static_cast<std::uint32_t>(load_uint(b, 2, false));
  const std::uint64_t pc = address + 4;
  // Literal loads and blx to ARM count from the pc rounded down to a word, while the other
  // branches use it as it is.
  const std::uint64_t aligned_pc = pc & ~std::uint64_t{3};
  const CodeMode m = CodeMode::Thumb;
  if (size == 2) {
    if (hw1 == 0 || hw1 == 0xBF00 || hw1 == 0x46C0) return padding();
    if ((hw1 & 0xFF87) == 0x4700) return flow(FlowKind::Return);        // bx
    if ((hw1 & 0xFF87) == 0x4780) return flow(FlowKind::Call);          // blx reg
    if ((hw1 & 0xFF00) == 0xBD00) return flow(FlowKind::Return);        // pop {.., pc}
    if ((hw1 & 0xFF87) == 0x4687) return flow(FlowKind::Return);        // mov pc, reg
    if ((hw1 & 0xFF87) == 0x4487) return flow(FlowKind::IndirectJump);  // add pc, reg
    if ((hw1 & 0xF800) == 0xE000)
      return to(FlowKind::Jump,
                (pc + static_cast<std::uint64_t>(sign_extend((hw1 & 0x7FF) << 1, 12))) & 0xFFFFFFFFu, m);
    if ((hw1 & 0xF000) == 0xD000) {
      const unsigned cond = (hw1 >> 8) & 0xF;
      if (cond == 0xE) return flow(FlowKind::Stop);  // udf
      if (cond == 0xF) return {};                    // svc
      return to(FlowKind::Branch,
                (pc + static_cast<std::uint64_t>(sign_extend((hw1 & 0xFF) << 1, 9))) & 0xFFFFFFFFu, m);
    }
    // The offset is not sign-extended: cbz and cbnz only reach forward, by at most 64 + 62 = 126
    // bytes from the pc.
    if ((hw1 & 0xF500) == 0xB100)  // cbz, cbnz
      return to(FlowKind::Branch, pc + ((((hw1 >> 9) & 1) << 6) | (((hw1 >> 3) & 0x1F) << 1)), m);
    if ((hw1 & 0xFF00) == 0xBF00) {  // it
      const unsigned mask = hw1 & 0xF;
      InstructionFlow f;
      // The lowest set bit of the mask ends the block: BF08 (mask 8) covers one instruction, BF04
      // (mask 4) two.
      f.conditional_after = mask & 1 ? 4 : mask & 2 ? 3 : mask & 4 ? 2 : 1;
      return f;
    }
    if ((hw1 & 0xFF00) == 0xBE00) return flow(FlowKind::Stop);  // bkpt
    if ((hw1 & 0xF800) == 0x4800) return literal(aligned_pc + (hw1 & 0xFF) * 4, 4);
    // adr only forms an address, so the 4 bytes stand for the first word of whatever lies there.
    if ((hw1 & 0xF800) == 0xA000) return literal(aligned_pc + (hw1 & 0xFF) * 4, 4);  // adr
    return {};
  }
  if (size != 4) return {};
  const std::uint32_t hw2 = static_cast<std::uint32_t>(load_uint(b + 2, 2, false));
  // Has to come before the branch test, whose bits it also fits: there its condition field reads
  // 0xE and it would come back as plain code.
  if (hw1 == 0xF3AF && hw2 == 0x8000) return padding();  // nop.w
  if ((hw1 & 0xF800) == 0xF000 && (hw2 & 0x8000)) {
    const std::uint32_t s = (hw1 >> 10) & 1;
    const std::uint32_t j1 = (hw2 >> 13) & 1, j2 = (hw2 >> 11) & 1;
    if ((hw2 & 0x5000) == 0) {  // B.W with a condition
      const unsigned cond = (hw1 >> 6) & 0xF;
      // Conditions 0xE and 0xF do not exist for this branch; hints, barriers and msr use those
      // encodings.
      if (cond >= 0xE) return {};
      // Here j2 and j1 go into the offset unchanged, j2 above j1, unlike in the long forms below.
      const std::uint64_t imm = std::uint64_t{s} << 20 | std::uint64_t{j2} << 19 | std::uint64_t{j1} << 18 |
                                std::uint64_t{hw1 & 0x3F} << 12 | std::uint64_t{hw2 & 0x7FF} << 1;
      return to(FlowKind::Branch, (pc + static_cast<std::uint64_t>(sign_extend(imm, 21))) & 0xFFFFFFFFu, m);
    }
    // The long forms store these two offset bits inverted and mixed with the sign. F7FF FFFE has
    // s, j1 and j2 all 1, so i1 and i2 are 1 and the offset is -4: a call to its own address.
    const std::uint32_t i1 = ~(j1 ^ s) & 1, i2 = ~(j2 ^ s) & 1;
    const std::uint64_t imm = std::uint64_t{s} << 24 | std::uint64_t{i1} << 23 | std::uint64_t{i2} << 22 |
                              std::uint64_t{hw1 & 0x3FF} << 12 | std::uint64_t{hw2 & 0x7FF} << 1;
    const std::uint64_t offset = static_cast<std::uint64_t>(sign_extend(imm, 25));
    switch (hw2 & 0x5000) {
      case 0x5000: return to(FlowKind::Call, (pc + offset) & 0xFFFFFFFFu, m);  // BL
      case 0x4000:                                                             // BLX to ARM
        if (hw2 & 1) return {};
        return to(FlowKind::Call, (aligned_pc + offset) & 0xFFFFFFFFu, CodeMode::Arm);
      default: return to(FlowKind::Jump, (pc + offset) & 0xFFFFFFFFu, m);  // B.W
    }
  }
  if ((hw1 & 0xFFD0) == 0xE890 && (hw2 & 0x8000)) return flow(FlowKind::Return);  // ldmia.w {.., pc}
  // Pops one register into pc. It also fits the ldr.w pattern below, which would make this return
  // a table jump.
  if (hw1 == 0xF85D && hw2 == 0xFB04) return flow(FlowKind::Return);              // ldr.w pc, [sp], #4
  if ((hw1 & 0xFFF0) == 0xE8D0 && (hw2 & 0xFFE0) == 0xF000) return flow(FlowKind::IndirectJump);  // tbb, tbh
  if (((hw1 & 0xFFF0) == 0xF8D0 || (hw1 & 0xFFF0) == 0xF850) && (hw2 >> 12) == 15)
    return flow(FlowKind::IndirectJump);                                                  // ldr.w pc, ...
  if ((hw1 & 0xFFF0) == 0xF7F0 && (hw2 & 0xF000) == 0xA000) return flow(FlowKind::Stop);  // udf.w
  const bool up = (hw1 & 0x80) != 0;
  if ((hw1 & 0xFF7F) == 0xF85F) {
    if ((hw2 >> 12) == 15) return flow(FlowKind::IndirectJump);
    return literal(plus(aligned_pc, up, hw2 & 0xFFF), 4);
  }
  if ((hw1 & 0xFF7F) == 0xE95F) return literal(plus(aligned_pc, up, (hw2 & 0xFF) * 4), 8);  // ldrd
  if ((hw1 & 0xFF3F) == 0xED1F && (hw2 & 0x0E00) == 0x0A00)                                 // vldr
    return literal(plus(aligned_pc, up, (hw2 & 0xFF) * 4), (hw2 & 0x100) ? 8 : 4);
  return {};
}

InstructionFlow mips_flow(CodeMode mode, unsigned bits, const std::uint8_t* b, std::uint64_t size,
                          std::uint64_t address) {
  if (size != 4) return {};
  const bool big = mode == CodeMode::Mips32Be || mode == CodeMode::Mips64Be;
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
  const std::uint32_t w = static_cast<std::uint32_t>(load_uint(b, 4, big));
  // The zero word is a shift that changes nothing, MIPS's nop, and has to be caught before op 0 is
  // taken apart.
  if (w == 0) return padding();
  const std::uint32_t op = w >> 26, rs = (w >> 21) & 31, rt = (w >> 16) & 31;
  // Branches count from the delay slot, not from the branch: an offset field of 0xFFFF gives the
  // branch's own address.
  const std::uint64_t branch_target =
      (address + 4 + static_cast<std::uint64_t>(sign_extend(w & 0xFFFF, 16) * 4)) & mask;
  InstructionFlow f;
  if (op == 0) {
    if ((w & 0xFC1FFFFFu) == 0x00000008u) {  // jr: to the caller, a tail call through $t9, or a table
      f = flow(rs == 31 || rs == 25 ? FlowKind::Return : FlowKind::IndirectJump);
    } else if ((w & 0xFC1F07FFu) == 0x00000009u) {
      f = flow(FlowKind::Call);  // jalr
    } else {
      if ((w & 0x3F) == 0x0D) return flow(FlowKind::Stop);  // break
      return {};
    }
  } else if (op == 2 || op == 3) {  // j, jal: inside the 256 MiB region of the delay slot
    // The region comes from address + 4, so a jump in a region's last word leads into the next
    // one: at 0x0FFFFFFC, field 0x100 gives 0x10000400.
    f = to(op == 3 ? FlowKind::Call : FlowKind::Jump,
           (((address + 4) & ~std::uint64_t{0x0FFFFFFF}) | std::uint64_t{w & 0x3FFFFFF} << 2) & mask, mode);
  } else if (op == 4 && rs == 0 && rt == 0) {
    // beq of $zero with itself is always taken. Tested after the general branches, it would
    // wrongly seem to fall through.
    f = to(FlowKind::Jump, branch_target, mode);  // b
  } else if ((op >= 4 && op <= 7) || (op >= 20 && op <= 23) || (op == 0x11 && rs == 8)) {
    f = to(FlowKind::Branch, branch_target, mode);  // beq .. bgtz, their likely forms, bc1f/bc1t
  } else if (op == 1 && (rt <= 3 || (rt >= 0x10 && rt <= 0x13))) {
    // Values of rt from 0x10 up also save the return address, so these forms are calls, even when
    // they depend on a condition.
    f = to(rt >= 0x10 ? FlowKind::Call : FlowKind::Branch, branch_target, mode);  // bltz .. bgezal, bal
  } else {
    return {};
  }
  // Only control transfers get here, since nops, break and ordinary instructions have returned
  // above. The slot's instruction still runs before control moves.
  f.delay_slot = true;
  return f;
}

}  // namespace

// Modes without a case of their own are read as MIPS, so a new instruction set needs one here.
// `bits` matters only to x86 and MIPS, where it sets whether targets wrap at 32 bits.
InstructionFlow instruction_flow(CodeMode mode, unsigned bits, const std::uint8_t* bytes, std::uint64_t size,
                                 std::uint64_t address) {
  switch (mode) {
    case CodeMode::X86_32:
    case CodeMode::X86_64: return x86_flow(mode, bits, bytes, size, address);
    case CodeMode::AArch64: return aarch64_flow(bytes, size, address);
    case CodeMode::Arm: return arm_flow(bytes, size, address);
    case CodeMode::Thumb: return thumb_flow(bytes, size, address);
    default: return mips_flow(mode, bits, bytes, size, address);
  }
}

}  // namespace glimra_host
