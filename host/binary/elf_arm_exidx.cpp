/*
 * Turns each index entry into the address of its function; the second word, which concerns
 * unwinding, is not read.
 */
#include "host/binary/elf_arm_exidx.h"

#include "host/binary/binary_bytes.h"

namespace glimra_host {

bool read_arm_exidx(const std::uint8_t* data, std::uint64_t size, std::uint64_t address,
                    std::uint64_t file_offset, bool big_endian, std::vector<UnwindFunction>& out,
                    std::string& error) {
  if (size % 8 != 0) {
    error = "corrupt .ARM.exidx at file offset " + hex(file_offset) + ": size " + hex(size) +
            " is not a whole number of entries";
    return false;
  }
  for (std::uint64_t at = 0; at < size; at += 8) {
    // The first word is a 31-bit offset from itself to the function.
    std::uint32_t word = static_cast<std::uint32_t>(load_uint(data + at, 4, big_endian));
    // Shifting left drops bit 31 and makes bit 30 the sign: 0x7FFFFFF0 becomes -16.
    std::int64_t offset = static_cast<std::int32_t>(word << 1) >> 1;
    // The mask wraps the sum to 32 bits and clears the Thumb bit.
    std::uint64_t start = (address + at + static_cast<std::uint64_t>(offset)) & 0xFFFFFFFEu;
    out.push_back(UnwindFunction{start, start});
  }
  return true;
}

}  // namespace glimra_host
