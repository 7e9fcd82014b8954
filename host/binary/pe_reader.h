// Reads a PE image (PE32 or PE32+, x86 or x64) into a BinaryImage. No
// library in Debian's archive reads PE files, so this is a small reader that
// checks every offset, size and count against the file before it uses it.
#pragma once

#include <string>

#include "host/binary/binary_image.h"

namespace glimra_host {

// image.file must hold the whole file. Sections become ranges (discardable
// ones, such as relocations and debug information, only when executable);
// COFF function and data symbols, x64's .pdata, MinGW's .eh_frame, the
// exports that point into code and the import thunks (`jmp [slot]`, named
// after their import) give the functions. On failure returns false and sets `error` to one line
// saying what is wrong and where in the file, without the file's name.
bool read_pe_image(BinaryImage& image, std::string& error);

}  // namespace glimra_host
