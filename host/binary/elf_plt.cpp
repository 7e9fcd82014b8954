#include "host/binary/elf_plt.h"

#include <algorithm>

#include "host/binary/binary_bytes.h"

namespace glimra_host {
namespace {

const std::string* slot_name(const SlotNames& slots, std::uint64_t slot) {
  auto it = std::lower_bound(slots.begin(), slots.end(), slot,
                             [](const auto& s, std::uint64_t a) { return s.first < a; });
  return it != slots.end() && it->first == slot ? &it->second : nullptr;
}

// An entry's symbol is sized, so that a call into its middle (a Thumb
// caller's BLX to the ARM code after its `bx pc` stub) starts no function.
void add_name(std::uint64_t address, std::uint64_t size, const std::string& name,
              std::vector<ImageSymbol>& out) {
  ImageSymbol symbol;
  symbol.address = address;
  symbol.size = size;
  symbol.kind = SymbolKind::Function;
  symbol.name = name + "@plt";
  symbol.binding_rank = table_name_rank;
  out.push_back(std::move(symbol));
}

std::int64_t sign_extend(std::uint64_t value, unsigned bits) {
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  return static_cast<std::int64_t>((value ^ sign) - sign);
}

// An ARM data-processing immediate: eight bits rotated right by twice the
// four bits above them.
std::uint32_t arm_immediate(std::uint32_t word) {
  const std::uint32_t value = word & 0xFF;
  const unsigned rotate = ((word >> 8) & 0xF) * 2;
  return rotate == 0 ? value : (value >> rotate) | (value << (32 - rotate));
}

// x86: `jmp *slot(%rip)` (x86-64), `jmp *slot` or `jmp *offset(%ebx)`
// (i386), each perhaps after endbr and a bnd prefix. The entry starts at
// the first of those.
void x86_entries(bool wide, const StubSection& plt, const SlotNames& slots, std::uint64_t got_base,
                 std::vector<ImageSymbol>& out) {
  const std::uint8_t* b = plt.data;
  std::uint64_t last = ~std::uint64_t{0};
  for (std::uint64_t k = 0; k + 6 <= plt.size; ++k) {
    if (b[k] != 0xFF || (b[k + 1] != 0x25 && (wide || b[k + 1] != 0xA3))) continue;
    const std::uint32_t disp = static_cast<std::uint32_t>(load_uint(b + k + 2, 4, false));
    std::uint64_t slot = 0;
    if (wide) slot = plt.address + k + 6 + static_cast<std::uint64_t>(sign_extend(disp, 32));
    else if (b[k + 1] == 0x25) slot = disp;
    else slot = (got_base + static_cast<std::uint64_t>(sign_extend(disp, 32))) & 0xFFFFFFFFu;
    const std::string* name = slot_name(slots, slot);
    if (name == nullptr) continue;
    std::uint64_t start = k;
    if (start >= 1 && b[start - 1] == 0xF2) --start;  // bnd
    if (start >= 4 && b[start - 4] == 0xF3 && b[start - 3] == 0x0F && b[start - 2] == 0x1E &&
        (b[start - 1] == 0xFA || b[start - 1] == 0xFB))
      start -= 4;  // endbr64, endbr32
    if (start == last) continue;
    last = start;
    // Lazy entries go on with a push and a jump to the resolver: 16 bytes.
    add_name(plt.address + start, std::min<std::uint64_t>(16, plt.size - start), *name, out);
  }
}

// AArch64: `adrp x16, page; ldr x17, [x16, #offset]`, perhaps after `bti c`.
void aarch64_entries(const StubSection& plt, const SlotNames& slots, std::vector<ImageSymbol>& out) {
  for (std::uint64_t k = 0; k + 8 <= plt.size; k += 4) {
    const std::uint32_t adrp = static_cast<std::uint32_t>(load_uint(plt.data + k, 4, false));
    const std::uint32_t ldr = static_cast<std::uint32_t>(load_uint(plt.data + k + 4, 4, false));
    if ((adrp & 0x9F00001Fu) != 0x90000010u || (ldr & 0xFFC003FFu) != 0xF9400211u) continue;
    const std::uint64_t imm = ((adrp >> 29) & 3) | ((adrp >> 3) & 0x1FFFFC);
    const std::uint64_t page =
        ((plt.address + k) & ~std::uint64_t{0xFFF}) + static_cast<std::uint64_t>(sign_extend(imm, 21) * 4096);
    const std::uint64_t slot = page + ((ldr >> 10) & 0xFFF) * 8;
    const std::string* name = slot_name(slots, slot);
    if (name == nullptr) continue;
    std::uint64_t start = k;
    if (start >= 4 && load_uint(plt.data + start - 4, 4, false) == 0xD503245Fu) start -= 4;  // bti c
    // adrp, ldr, add, br
    add_name(plt.address + start, k + 16 - start, *name, out);
  }
}

// ARM: `add ip, pc, #a; add ip, ip, #b; ldr pc, [ip, #c]!`, or the long
// form `ldr ip, [pc, #4]; add ip, pc, ip; ldr pc, [ip]; .word offset`.
void arm_entries(bool big_endian, const StubSection& plt, const SlotNames& slots,
                 std::vector<ImageSymbol>& out) {
  auto word = [&](std::uint64_t at) {
    return static_cast<std::uint32_t>(load_uint(plt.data + at, 4, big_endian));
  };
  for (std::uint64_t k = 0; k + 12 <= plt.size; k += 4) {
    const std::uint32_t w0 = word(k), w1 = word(k + 4), w2 = word(k + 8);
    const std::uint64_t pc = plt.address + k + 8;
    std::uint64_t slot = 0;
    std::uint64_t length = 12;
    if ((w0 & 0xFFFFF000u) == 0xE28FC000u && (w1 & 0xFFFFF000u) == 0xE28CC000u &&
        (w2 & 0xFFFFF000u) == 0xE5BCF000u) {
      slot = (pc + arm_immediate(w0) + arm_immediate(w1) + (w2 & 0xFFF)) & 0xFFFFFFFFu;
    } else if (w0 == 0xE59FC004u && w1 == 0xE08FC00Cu && w2 == 0xE59CF000u && k + 16 <= plt.size) {
      slot = (plt.address + k + 12 + word(k + 12)) & 0xFFFFFFFFu;
      length = 16;
    } else {
      continue;
    }
    const std::string* name = slot_name(slots, slot);
    if (name == nullptr) continue;
    std::uint64_t start = k;
    // A Thumb caller's `bx pc; nop` before the entry belongs to it.
    if (start >= 4 && load_uint(plt.data + start - 4, 2, big_endian) == 0x4778 &&
        load_uint(plt.data + start - 2, 2, big_endian) == 0x46C0)
      start -= 4;
    add_name(plt.address + start, k + length - start, *name, out);
  }
}

// MIPS .plt (non-PIC executables): `lui $t7, %hi(slot); lw $t9, %lo(slot)($t7)`.
void mips_entries(bool big_endian, const StubSection& plt, const SlotNames& slots,
                  std::vector<ImageSymbol>& out) {
  for (std::uint64_t k = 0; k + 8 <= plt.size; k += 4) {
    const std::uint32_t lui = static_cast<std::uint32_t>(load_uint(plt.data + k, 4, big_endian));
    const std::uint32_t lw = static_cast<std::uint32_t>(load_uint(plt.data + k + 4, 4, big_endian));
    if ((lui & 0xFFFF0000u) != 0x3C0F0000u || (lw & 0xFFFF0000u) != 0x8DF90000u) continue;
    const std::uint64_t slot =
        ((std::uint64_t{lui & 0xFFFF} << 16) + static_cast<std::uint64_t>(sign_extend(lw & 0xFFFF, 16))) &
        0xFFFFFFFFu;
    // lui, lw, jr, addiu
    if (const std::string* name = slot_name(slots, slot)) add_name(plt.address + k, 16, *name, out);
  }
}

}  // namespace

void add_plt_names(CodeMode mode, bool big_endian, const StubSection& plt, const SlotNames& slots,
                   std::uint64_t got_base, std::vector<ImageSymbol>& out) {
  if (plt.data == nullptr || slots.empty()) return;
  switch (mode) {
    case CodeMode::X86_64: x86_entries(true, plt, slots, got_base, out); break;
    case CodeMode::X86_32: x86_entries(false, plt, slots, got_base, out); break;
    case CodeMode::AArch64: aarch64_entries(plt, slots, out); break;
    case CodeMode::Arm:
    case CodeMode::Thumb: arm_entries(big_endian, plt, slots, out); break;
    default: mips_entries(big_endian, plt, slots, out); break;
  }
}

void add_mips_stub_names(bool big_endian, unsigned bits, const StubSection& stubs,
                         const std::vector<std::string>& dynamic_names, std::vector<ImageSymbol>& out) {
  if (stubs.data == nullptr) return;
  // Every stub starts by loading the lazy resolver from the GOT's first
  // entry: `lw $t9, -0x7ff0($gp)` (`ld` on 64-bit). The symbol's index
  // follows in $t8: `li`/`ori $t8, ...`, after a `lui $t8, ...` for large
  // indices.
  const std::uint32_t first = bits == 64 ? 0xDF998010u : 0x8F998010u;
  auto word = [&](std::uint64_t at) {
    return static_cast<std::uint32_t>(load_uint(stubs.data + at, 4, big_endian));
  };
  for (std::uint64_t k = 0; k + 16 <= stubs.size; k += 4) {
    if (word(k) != first) continue;
    std::uint64_t index = 0;
    bool found = false;
    for (std::uint64_t n = k + 4; n < k + 24 && n + 4 <= stubs.size; n += 4) {
      const std::uint32_t w = word(n);
      if ((w & 0xFFFF0000u) == 0x3C180000u) index = std::uint64_t{w & 0xFFFF} << 16;    // lui $t8
      else if ((w & 0xFFFF0000u) == 0x24180000u || (w & 0xFFFF0000u) == 0x34180000u ||  // li, ori $t8
               (w & 0xFFFF0000u) == 0x37180000u) {                                      // ori $t8, $t8
        index |= w & 0xFFFF;
        found = true;
        break;
      }
      if (w == first) break;
    }
    if (found && index < dynamic_names.size() && !dynamic_names[index].empty())
      add_name(stubs.address + k, 16, dynamic_names[index], out);
  }
}

}  // namespace glimra_host
