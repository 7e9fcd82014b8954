#include "host/program/plugin_file_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace glimra_host {

namespace {

std::uint32_t read16(const unsigned char* p) { return p[0] | (p[1] << 8); }

#if defined(_WIN32)
std::uint32_t read32(const unsigned char* p) {
  return read16(p) | (static_cast<std::uint32_t>(read16(p + 2)) << 16);
}

constexpr std::uint32_t this_machine = sizeof(void*) == 8 ? 0x8664 : 0x14c;  // AMD64, i386

std::string pe_machine_name(std::uint32_t machine) {
  switch (machine) {
    case 0x8664: return "x86-64";
    case 0x14c: return "32-bit x86";
    case 0xaa64: return "ARM64";
    case 0x1c4: return "ARM";
    default: return "machine " + std::to_string(machine);
  }
}

bool check_header(const std::string& path, const unsigned char* bytes, std::size_t size, std::string& error) {
  if (size < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z') {
    error = path + ": cannot load the plug-in: it is not a Windows DLL";
    return false;
  }
  std::uint32_t pe = read32(bytes + 0x3c);
  if (pe > size - 24 || std::memcmp(bytes + pe, "PE\0\0", 4) != 0) {
    error = path + ": cannot load the plug-in: it is an MS-DOS program, not a Windows DLL";
    return false;
  }
  std::uint32_t machine = read16(bytes + pe + 4);
  std::uint32_t characteristics = read16(bytes + pe + 22);
  if ((characteristics & 0x2000) == 0) {
    error = path + ": cannot load the plug-in: it is a Windows program, not a DLL";
    return false;
  }
  if (machine != this_machine) {
    error = path + ": cannot load the plug-in: it is a DLL for " + pe_machine_name(machine) +
            ", not for this " + pe_machine_name(this_machine) + " host";
    return false;
  }
  return true;
}
#else
#if defined(__x86_64__)
constexpr std::uint32_t this_machine = 62;                        // EM_X86_64
#elif defined(__i386__)
constexpr std::uint32_t this_machine = 3;  // EM_386
#elif defined(__aarch64__)
constexpr std::uint32_t this_machine = 183;  // EM_AARCH64
#elif defined(__arm__)
constexpr std::uint32_t this_machine = 40;  // EM_ARM
#else
constexpr std::uint32_t this_machine = 0;  // not checked
#endif
constexpr unsigned char this_class = sizeof(void*) == 8 ? 2 : 1;  // ELFCLASS64, ELFCLASS32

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

bool check_header(const std::string& path, const unsigned char* bytes, std::size_t size, std::string& error) {
  if (size < 20 || std::memcmp(bytes,
                               "\x7f"
                               "ELF",
                               4) != 0) {
    error = path + ": cannot load the plug-in: it is not a shared library (no ELF header)";
    return false;
  }
  // e_type and e_machine follow the 16 identification bytes, in the file's
  // byte order; every machine the host runs on is little-endian, so a
  // big-endian file is foreign anyway.
  const bool little = bytes[5] == 1;
  std::uint32_t type = little ? read16(bytes + 16) : (bytes[16] << 8 | bytes[17]);
  std::uint32_t machine = little ? read16(bytes + 18) : (bytes[18] << 8 | bytes[19]);
  if (type != 3) {  // ET_DYN
    error = path + ": cannot load the plug-in: it is an ELF " +
            (type == 1   ? "object file"
             : type == 2 ? "executable"
                         : "file") +
            ", not a shared library";
    return false;
  }
  if (this_machine != 0 && (machine != this_machine || bytes[4] != this_class || !little)) {
    error = path + ": cannot load the plug-in: it is a shared library for " + elf_machine_name(machine) +
            (bytes[4] == 1 ? " (32-bit)" : " (64-bit)") + ", not for this " + elf_machine_name(this_machine) +
            " host";
    return false;
  }
  return true;
}
#endif

}  // namespace

bool check_plugin_file(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = path + ": cannot load the plug-in: " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = path + ": cannot load the plug-in: it is a directory";
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    error = path + ": cannot load the plug-in: it is not a regular file";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot load the plug-in: " + std::strerror(errno);
    return false;
  }
  // Enough for an ELF header, or for a DOS header and a PE header at the
  // offsets linkers use.
  unsigned char bytes[4096];
  std::size_t size = std::fread(bytes, 1, sizeof bytes, file);
  std::fclose(file);
  return check_header(path, bytes, size, error);
}

}  // namespace glimra_host
