// Fuzzes the ELF reader and the database built from what it reads.
#include "fuzz/binary_checks.h"
#include "host/binary/elf_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  glimra_fuzz::check_binary(data, size, glimra_host::read_elf_image);
  return 0;
}
