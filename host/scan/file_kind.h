// What kind of file a scan candidate is, told by its first bytes and name,
// and the machine a binary's header names.
#pragma once

#include <string>
#include <string_view>

namespace glimra_host::scan {

enum class FileKind { Elf, Pe, Listing, Other };

// ELF and PE by their first bytes as glimra-host tells a database's format
// (host/kernel/database_format.h), whatever the name; otherwise a listing
// when the name ends in ".lst"; otherwise Other.
FileKind file_kind(std::string_view first_bytes, std::string_view path);

// "elf", "pe", "listing" or "other".
const char* file_kind_name(FileKind kind);

// The machine named by an ELF or PE header ("x86", "x86-64", "arm",
// "aarch64", "mips", "mipsel", ...); "unknown" when the header names one the
// host does not know, and "" when the bytes hold no such header.
std::string binary_architecture(FileKind kind, std::string_view header);

}  // namespace glimra_host::scan
