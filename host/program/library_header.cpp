/*
 * Reads the few header bytes that tell whether a file is a shared library for a given machine, and
 * words the reason when it is not. Both checks go from general to specific: format first, then
 * kind of file, then machine. The first mismatch decides the message, so an executable for another
 * machine is reported as an executable. An empty string means no problem was found. The caller
 * keeps ownership of the FILE, whose position is moved.
 */
#include "host/program/library_header.h"

#include <climits>
#include <cstring>

namespace glimra_host {

namespace {

// Little-endian: the bytes 0x64 0x86 give 0x8664, whatever the byte order of the machine running
// this.
std::uint32_t read16(const unsigned char* p) { return p[0] | (p[1] << 8); }
std::uint32_t read32(const unsigned char* p) {
  return read16(p) | (static_cast<std::uint32_t>(read16(p + 2)) << 16);
}

// Up to SIZE bytes from OFFSET; fewer at the file's end.
std::size_t read_at(std::FILE* file, std::uint64_t offset, unsigned char* into, std::size_t size) {
  // fseek takes a long, which has 32 bits on Windows, so a larger offset is refused before the
  // cast. Returning 0 makes it look like a read past the end.
  if (offset > static_cast<std::uint64_t>(LONG_MAX) ||
      std::fseek(file, static_cast<long>(offset), SEEK_SET) != 0)
    return 0;
  return std::fread(into, 1, size, file);
}

std::string elf_machine_name(std::uint32_t machine) {
  switch (machine) {
    case 62: return "x86-64";
    case 3: return "32-bit x86";
    case 183: return "AArch64";
    case 40: return "ARM";
    case 8: return "MIPS";
    default: return "machine " + std::to_string(machine);
  }
}

std::string pe_machine_name(std::uint32_t machine) {
  switch (machine) {
    case 0x8664: return "x86-64";
    case 0x14c: return "32-bit x86";
    case 0xaa64: return "ARM64";
    case 0x1c4: return "ARM";
    default: return "machine " + std::to_string(machine);
  }
}

}  // namespace

std::string elf_library_problem(std::FILE* file, std::uint32_t machine, bool is_64_bit) {
  unsigned char bytes[20];
  // Twenty bytes reach just past e_machine at offset 18, and the fields used here lie at the same
  // place in 32-bit and 64-bit files.
  if (read_at(file, 0, bytes, sizeof bytes) < sizeof bytes || std::memcmp(bytes,
                                                                          "\x7f"
                                                                          "ELF",
                                                                          4) != 0)
    return "it is not a shared library (no ELF header)";
  // e_type and e_machine follow the 16 identification bytes, in the file's
  // byte order; every machine the host runs on is little-endian, so a
  // big-endian file is foreign anyway.
  const bool little = bytes[5] == 1;
  const std::uint32_t type = little ? read16(bytes + 16) : (bytes[16] << 8 | bytes[17]);
  const std::uint32_t its_machine = little ? read16(bytes + 18) : (bytes[18] << 8 | bytes[19]);
  if (type != 3)  // ET_DYN
    return std::string("it is an ELF ") +
           (type == 1   ? "object file"
            : type == 2 ? "executable"
                        : "file") +
           ", not a shared library";
  const unsigned char wanted_class = is_64_bit ? 2 : 1;  // ELFCLASS64, ELFCLASS32
  // Machine 0 skips the class and byte order tests as well.
  if (machine != 0 && (its_machine != machine || bytes[4] != wanted_class || !little))
    return "it is a shared library for " + elf_machine_name(its_machine) +
           (bytes[4] == 1 ? " (32-bit)" : " (64-bit)") + ", not for this " + elf_machine_name(machine) +
           " host";
  return "";
}

std::string pe_library_problem(std::FILE* file, std::uint32_t machine) {
  unsigned char dos[0x40];
  // The 64-byte DOS header ends with the four bytes at 0x3c that locate the PE header.
  if (read_at(file, 0, dos, sizeof dos) < sizeof dos || dos[0] != 'M' || dos[1] != 'Z')
    return "it is not a Windows DLL";
  // The signature and the COFF header, where e_lfanew points.
  const std::uint32_t at = read32(dos + 0x3c);
  // Four signature bytes and the 20-byte COFF header: the machine is at 4, the characteristics at
  // 4 + 18 = 22.
  unsigned char pe[24];
  if (read_at(file, at, pe, sizeof pe) < sizeof pe)
    return "it is cut short, or an MS-DOS program: its PE header would start at byte " + std::to_string(at) +
           ", past its end";
  if (std::memcmp(pe, "PE\0\0", 4) != 0) return "it is an MS-DOS program, not a Windows DLL";
  const std::uint32_t its_machine = read16(pe + 4);
  const std::uint32_t characteristics = read16(pe + 22);
  if ((characteristics & 0x2000) == 0) return "it is a Windows program, not a DLL";  // IMAGE_FILE_DLL
  if (its_machine != machine)
    return "it is a DLL for " + pe_machine_name(its_machine) + ", not for this " + pe_machine_name(machine) +
           " host";
  return "";
}

}  // namespace glimra_host
