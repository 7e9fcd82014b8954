// What an ELF file without section headers still tells through its
// program headers: the dynamic symbol table and the relocations that
// PT_DYNAMIC points to, DT_INIT, DT_FINI and the init and fini arrays, and
// the function starts of PT_GNU_EH_FRAME's search table. Every address is
// looked up in the loadable segments, and every count is bounded by the
// bytes that hold it, so that a hostile header claims nothing it lacks.
#pragma once

#include <cstdint>

#include "host/binary/binary_image.h"

namespace glimra_host {

struct ElfLayout {
  bool is64 = false;
  bool big_endian = false;
  std::uint16_t machine = 0;
  std::uint64_t dynamic = 0;       // PT_DYNAMIC's address, 0 when none
  std::uint64_t dynamic_size = 0;  // its size in memory
  std::uint64_t eh_frame_hdr = 0;  // PT_GNU_EH_FRAME's address, 0 when none
  std::uint64_t eh_frame_hdr_size = 0;
};

// Adds to `image` (whose ranges are the loadable segments) what the
// dynamic section and the unwind search table hold. Tables that do not fit
// their segments are passed over.
void read_dynamic_tables(const ElfLayout& layout, BinaryImage& image);

}  // namespace glimra_host
