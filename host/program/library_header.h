// What a file's header says it is, judged against the machine a plug-in
// library must be built for. Both formats are judged on every platform (the
// host asks for its own), so that each can be tested anywhere.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace glimra_host {

// "" when FILE is an ELF shared library for MACHINE (an e_machine number;
// 0: any) of this class (64-bit or not); else what the file is instead, as
// the end of a line: "it is an ELF executable, not a shared library".
std::string elf_library_problem(std::FILE* file, std::uint32_t machine, bool is_64_bit);

// The same for a PE DLL for MACHINE (a COFF machine number). The PE header
// is read where the DOS header points, however far into the file that is.
std::string pe_library_problem(std::FILE* file, std::uint32_t machine);

}  // namespace glimra_host
