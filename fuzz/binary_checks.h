// What the ELF and PE fuzz targets check on every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/binary/binary_image.h"

namespace glimra_fuzz {

using ImageReader = bool (*)(glimra_host::BinaryImage& image, std::string& error);

// Reads the bytes as a file with `read`, builds the database from what it
// read, and checks the outcome: a refusal comes with a message; a database
// has its items and functions in order, without overlaps and inside its
// range, and the operand texts of its code items can be decoded.
void check_binary(const std::uint8_t* data, std::size_t size, ImageReader read);

}  // namespace glimra_fuzz
