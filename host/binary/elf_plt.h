// Names for the stubs through which a dynamically linked ELF program calls
// other modules: PLT entries (x86, x86-64, AArch64, ARM, MIPS) and MIPS's
// lazy-binding stubs. Each entry is read for the GOT slot it jumps through,
// and the slot's relocation names it, so that any entry layout the linker
// chose (lazy or not, with or without branch-protection prefixes) is named
// by what it really jumps to.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/binary/binary_image.h"

namespace glimra_host {

struct StubSection {
  const std::uint8_t* data = nullptr;  // its bytes in the file
  std::uint64_t size = 0;
  std::uint64_t address = 0;
};

// GOT slot address and the name of the symbol its relocation binds.
using SlotNames = std::vector<std::pair<std::uint64_t, std::string>>;

// Appends a function symbol "NAME@plt" for every entry of `plt` that jumps
// through a slot in `slots` (sorted by address). `got_base` is where the
// i386 PLT's %ebx points (the start of .got.plt).
void add_plt_names(CodeMode mode, bool big_endian, const StubSection& plt, const SlotNames& slots,
                   std::uint64_t got_base, std::vector<ImageSymbol>& out);

// Appends "NAME@plt" for every stub of .MIPS.stubs, each of which loads the
// index of its dynamic symbol into $t8; `dynamic_names` by that index.
void add_mips_stub_names(bool big_endian, unsigned bits, const StubSection& stubs,
                         const std::vector<std::string>& dynamic_names, std::vector<ImageSymbol>& out);

}  // namespace glimra_host
