// Fuzzes the PE reader and the database built from what it reads.
#include "fuzz/binary_checks.h"
#include "host/binary/pe_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  glimra_fuzz::check_binary(data, size, glimra_host::read_pe_image);
  return 0;
}
