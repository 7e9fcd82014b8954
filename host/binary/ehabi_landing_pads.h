// The landing pads of ARM's exception tables: the cleanup and catch code
// of C++ functions, which the unwinder enters and no instruction branches
// to. Read from the language-specific data (the call-site table) that
// follows the unwind opcodes of each .ARM.extab entry with a personality
// routine.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace glimra_host {

// Points `out` at the image's bytes at `address` and returns how many
// follow there in the file (0 when none).
using ImageReader = std::function<std::uint64_t(std::uint64_t address, const std::uint8_t*& out)>;

// Appends the landing pads of the functions of the index table (`size`
// bytes at `address`, entries of two words) to `out`. Entries whose data
// cannot be read or do not parse are passed over: the pads only refine the
// functions' extents.
void read_ehabi_landing_pads(const std::uint8_t* index, std::uint64_t size, std::uint64_t address,
                             const ImageReader& read, std::vector<std::uint64_t>& out);

}  // namespace glimra_host
