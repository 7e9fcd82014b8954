// Building the sample program with a compiler of the machine, and reading
// back what binutils says about the result (symbols, disassembly), for the
// binary loader tests.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace glimra_test {

// One compiler and its binutils, by the prefix of their names ("" for the
// machine's own gcc, "aarch64-linux-gnu-" ...).
struct Toolchain {
  std::string label;   // for test names: "x86_64_elf"
  std::string prefix;  // "aarch64-linux-gnu-"
  unsigned bits = 64;
  bool pe = false;
  // What the C compiler puts before a C name in the symbol table ("_" for
  // 32-bit Windows).
  std::string symbol_prefix;
};

// The compilers the loader tests build the sample with.
namespace toolchains {
inline const Toolchain x86_64_elf{"x86_64_elf", "", 64, false, ""};
inline const Toolchain i686_elf{"i686_elf", "i686-linux-gnu-", 32, false, ""};
inline const Toolchain aarch64_elf{"aarch64_elf", "aarch64-linux-gnu-", 64, false, ""};
inline const Toolchain arm_elf{"armhf_elf", "arm-linux-gnueabihf-", 32, false, ""};
inline const Toolchain mips_elf{"mips_elf", "mips-linux-gnu-", 32, false, ""};
inline const Toolchain x64_pe{"x64_pe", "x86_64-w64-mingw32-", 64, true, ""};
inline const Toolchain x86_pe{"x86_pe", "i686-w64-mingw32-", 32, true, "_"};
}  // namespace toolchains

// The full path of a program found on PATH, if any.
std::optional<std::string> find_on_path(const std::string& name);

struct SampleBinary {
  std::string path;        // the binary itself (stripped when asked)
  std::string unstripped;  // the same build with its symbols
};

// Compiles tests/binary/fixtures/sample.c with the toolchain's gcc at this
// optimisation level (and strips a copy when asked); as a shared library
// (a DLL for PE, which then exports every global function) when asked.
// Builds are cached for the build tree. On failure returns nothing and says
// why in `why`.
std::optional<SampleBinary> build_sample(const Toolchain& toolchain, const std::string& opt, bool stripped,
                                         std::string& why, bool library = false);

// The labels objdump -d prints before code ("0000000000001030 <printf@plt>:"),
// by address.
std::map<std::uint64_t, std::string> objdump_labels(const Toolchain& toolchain, const std::string& path);

// As build_sample, for another program of tests/binary/fixtures/ (`source`,
// such as "literal_pool.c") compiled with `flags` ({"-O2", "-marm"}).
std::optional<SampleBinary> build_fixture(const Toolchain& toolchain, const std::string& source,
                                          const std::vector<std::string>& flags, bool stripped,
                                          std::string& why, bool library = false);

struct SymbolInfo {
  std::uint64_t address = 0;
  std::uint64_t size = 0;  // 0 when nm gives none
};
// The defined text symbols of a binary, by C name (nm --defined-only -S,
// without the toolchain's symbol prefix). ARM's Thumb bit is cleared from
// the addresses.
std::map<std::string, SymbolInfo> text_symbols(const Toolchain& toolchain, const std::string& path);

// The instructions that objdump -d lists: address and mnemonic. Data that
// objdump shows inside code (.word, .short, .byte, .inst, (bad)) is left out.
struct ListedInstruction {
  std::uint64_t address = 0;
  std::string mnemonic;
};
std::vector<ListedInstruction> objdump_instructions(const Toolchain& toolchain, const std::string& path);

}  // namespace glimra_test
