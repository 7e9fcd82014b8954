/*
 * Classifies a file by its first bytes, falling back on its name, and separately reads the machine
 * field of an ELF or PE header. The architecture functions check the length before each field they
 * read, so a header cut short gives an empty string instead of a read past its end.
 */
#include "host/scan/file_kind.h"

#include <cstdint>

#include "host/kernel/database_format.h"

namespace glimra_host::scan {

namespace {

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The caller makes sure that at + size lies within bytes, and size is at most 4 to fit the result.
// Going from the last byte down, 3E 00 gives 0x003E, which is 62.
std::uint32_t read_le(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = size; i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::uint32_t read_be(std::string_view bytes, std::size_t at, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

std::string elf_architecture(std::string_view header) {
  if (header.size() < 20) return "";
  // Byte 5 of an ELF header states the byte order, 2 being big-endian. The machine field at offset
  // 18 follows it, and its two bytes explain the minimum of 20.
  bool big_endian = header[5] == 2;
  std::uint32_t machine = big_endian ? read_be(header, 18, 2) : read_le(header, 18, 2);
  switch (machine) {
    case 3: return "x86";
    case 62: return "x86-64";
    case 40: return "arm";
    case 183: return "aarch64";
    case 8: return big_endian ? "mips" : "mipsel";
    default: return "unknown";
  }
}

std::string pe_architecture(std::string_view header) {
  if (header.size() < 0x40) return "";
  std::uint32_t pe_offset = read_le(header, 0x3C, 4);
  // The offset comes from the file and may be any 32-bit value. Comparing it with the size first
  // keeps the subtraction from wrapping; the 6 bytes are the signature and the machine field. With
  // offset 0x80 and 0x84 bytes only 4 remain, so the answer is "".
  if (pe_offset > header.size() || header.size() - pe_offset < 6) return "";
  // The length is given because the literal holds zero bytes, and a plain conversion would stop at
  // the first.
  if (header.substr(pe_offset, 4) != std::string_view("PE\0\0", 4)) return "";
  switch (read_le(header, pe_offset + 4, 2)) {
    case 0x14C: return "x86";
    case 0x8664: return "x86-64";
    case 0x1C0:
    case 0x1C2:
    case 0x1C4: return "arm";
    case 0xAA64: return "aarch64";
    default: return "unknown";
  }
}

}  // namespace

FileKind file_kind(std::string_view first_bytes, std::string_view path) {
  // An ELF file called "x.lst" is still Elf; the name counts only when the bytes show neither
  // binary format.
  switch (database_format(first_bytes, false)) {
    case DatabaseFormat::Elf: return FileKind::Elf;
    case DatabaseFormat::Pe: return FileKind::Pe;
    case DatabaseFormat::Listing:
    case DatabaseFormat::Raw: break;
  }
  return ends_with(path, ".lst") ? FileKind::Listing : FileKind::Other;
}

const char* file_kind_name(FileKind kind) {
  switch (kind) {
    case FileKind::Elf: return "elf";
    case FileKind::Pe: return "pe";
    case FileKind::Listing: return "listing";
    case FileKind::Other: break;
  }
  return "other";
}

std::string binary_architecture(FileKind kind, std::string_view header) {
  if (kind == FileKind::Elf) return elf_architecture(header);
  if (kind == FileKind::Pe) return pe_architecture(header);
  return "";
}

}  // namespace glimra_host::scan
