// Function starts from ARM's exception index table (.ARM.exidx): one entry
// of two words per function, sorted by address.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/binary/binary_image.h"

namespace glimra_host {

// Appends one start-only UnwindFunction per entry (the table gives no
// sizes; a function runs to the next entry). A table whose size is not a
// multiple of eight bytes is corrupt: false and a message naming its offset.
bool read_arm_exidx(const std::uint8_t* data, std::uint64_t size, std::uint64_t address,
                    std::uint64_t file_offset, bool big_endian, std::vector<UnwindFunction>& out,
                    std::string& error);

}  // namespace glimra_host
