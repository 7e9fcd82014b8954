// What a binary container (ELF, PE or a flat file) holds, as far as building a
// database needs it: the address ranges and their bytes, the symbols, the
// function ranges of the unwind tables and, for ARM, where code switches
// between ARM, Thumb and data. The readers fill it; binary_database turns it
// into a Database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/binary/binary_file_bytes.h"

namespace glimra_host {

// The instruction set a range of code is decoded with.
enum class CodeMode : std::uint8_t {
  X86_32,
  X86_64,
  Arm,
  Thumb,
  AArch64,
  Mips32Be,
  Mips32Le,
  Mips64Be,
  Mips64Le,
};

// One allocated section (or loadable segment) of the image.
struct ImageRange {
  std::string name;
  std::uint64_t address = 0;
  std::uint64_t size = 0;         // > 0; address + size fits the address width
  std::uint64_t file_offset = 0;  // where its bytes start in the file
  std::uint64_t file_size = 0;    // bytes present in the file (<= size; 0 for .bss)
  bool executable = false;
};

enum class SymbolKind : std::uint8_t { Function, Object };

constexpr std::uint8_t table_name_rank = 3;  // ImageSymbol::binding_rank of a name from outside the symbols

struct ImageSymbol {
  std::uint64_t address = 0;
  std::uint64_t size = 0;  // 0 when the container does not tell
  std::string name;
  SymbolKind kind = SymbolKind::Function;
  // Lower is preferred when several symbols name one range: 0 global,
  // 1 weak, 2 local, 3 a name the file gives outside its symbol tables (an
  // export, a PLT entry, an import thunk), which any symbol's name beats.
  std::uint8_t binding_rank = 0;
};

// A function range found in an unwind table (.eh_frame, .ARM.exidx, .pdata).
// end == start when the table gives only the start.
struct UnwindFunction {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// From this address on, code is decoded with `mode`, or is data when `data`.
struct ModeChange {
  std::uint64_t address = 0;
  CodeMode mode = CodeMode::Arm;
  bool data = false;
};

// A pointer the file stores, and where (0 when the file does not say:
// DT_INIT and DT_FINI).
struct StoredPointer {
  std::uint64_t value = 0;
  std::uint64_t at = 0;
};

struct BinaryImage {
  // The whole file; ranges point into it by file offset. Shared so that
  // operand texts can be decoded from it long after the load. libelf reads
  // the file in place and may turn the symbol tables of a file of the other
  // byte order into the host's order; code and unwind bytes it never touches.
  std::shared_ptr<FileBytes> file;
  unsigned bits = 64;
  CodeMode mode = CodeMode::X86_64;  // the default instruction set
  std::optional<std::uint64_t> entry;
  bool raw = false;                // a flat file: no functions
  std::vector<ImageRange> ranges;  // any order; made sorted and disjoint later
  std::vector<ImageSymbol> symbols;
  std::vector<UnwindFunction> unwind_functions;
  std::vector<ModeChange> mode_changes;  // ARM mapping symbols and Thumb function starts
  // Addresses the file stores as pointers that may lead to code: the
  // targets of relative relocations, init and fini arrays, MIPS GOT
  // entries, PE base relocations outside code. As stored: an ARM pointer to
  // Thumb code has its low bit set.
  std::vector<StoredPointer> code_pointers;
  // Code that only the unwinder enters (C++ cleanup and catch code): part
  // of the function whose call site it serves, never a function start.
  std::vector<std::uint64_t> landing_pads;
};

// Sorts the ranges by address and cuts away the part of a range that an
// earlier one already covers (hostile files may overlap sections).
void normalise_ranges(std::vector<ImageRange>& ranges);

// The executable range that holds `address` (its file bytes or the rest
// of its size), if any (`ranges` sorted and disjoint).
const ImageRange* executable_range_at(const std::vector<ImageRange>& ranges, std::uint64_t address);
// The same where `address` is among the range's file bytes.
const ImageRange* code_range_at(const std::vector<ImageRange>& ranges, std::uint64_t address);

// "0x1f8"
std::string hex(std::uint64_t value);

}  // namespace glimra_host
