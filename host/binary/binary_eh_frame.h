// Function ranges from a DWARF call-frame section (.eh_frame), as ELF files
// and MinGW's PE files carry it: one range per frame description entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/binary/binary_image.h"

namespace glimra_host {

struct EhFrameSection {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;
  std::uint64_t address = 0;      // where the section lies in memory
  std::uint64_t file_offset = 0;  // for messages: where it lies in the file
  unsigned address_bytes = 8;     // 4 or 8
  bool big_endian = false;
};

// Appends the [start, end) of every frame description entry to `out`.
// Entries whose pointer encodings need more than the section itself
// (text- or data-relative, indirect) are passed over. A length or pointer
// that runs past the section gives false and a message that names its file
// offset ("corrupt .eh_frame: entry at file offset 0x1234 runs past ...").
bool read_eh_frame(const EhFrameSection& section, std::vector<UnwindFunction>& out, std::string& error);

}  // namespace glimra_host
