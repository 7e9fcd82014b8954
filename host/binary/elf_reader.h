// Reads an ELF executable or shared object (32- or 64-bit; x86, x86-64, ARM,
// AArch64, MIPS) into a BinaryImage, with elfutils' libelf. The header and
// the tables it points to are checked against the file before libelf sees
// them, so that claims of huge counts or sizes are refused before anything
// is allocated for them.
#pragma once

#include <string>

#include "host/binary/binary_image.h"

namespace glimra_host {

// image.file must hold the whole file. On failure returns false and sets
// `error` to one line saying what is wrong and where in the file
// ("section header table at file offset 0x3a58 ... runs past the end of
// the file"), without the file's name.
bool read_elf_image(BinaryImage& image, std::string& error);

}  // namespace glimra_host
