// A flat file (shellcode, firmware) as one executable range.
#pragma once

#include <cstdint>
#include <string>

#include "host/binary/binary_image.h"

namespace glimra_host {

// The instruction set and address width of a --raw architecture name
// (raw_architectures.h). False for any other name.
bool raw_arch_mode(const std::string& arch, CodeMode& mode, unsigned& bits);

// Makes image.file one executable range at `base`; the entry is the base and
// there are no functions. Fails for an unknown architecture, an empty file,
// or a file that does not fit the address width above `base`.
bool make_raw_image(const std::string& arch, std::uint64_t base, BinaryImage& image, std::string& error);

}  // namespace glimra_host
