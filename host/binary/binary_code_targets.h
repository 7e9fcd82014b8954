// Function starts a disassembler finds beyond the file's tables: the code
// pointers the file stores, the targets of direct calls in the swept code,
// conservative tail calls, and (for fixed-width code) the code after a
// function's end. Each start comes with the instruction set its reference
// implies (an ARM pointer's or BLX's Thumb bit), for callers that decide
// where ARM and Thumb code lie. binary_database applies them in that order,
// resolving the functions between the steps that need them.
#pragma once

#include <cstdint>
#include <vector>

#include "host/binary/binary_image.h"
#include "host/binary/binary_sweep.h"
#include "host/kernel/database.h"

namespace glimra_host {

struct CodeTarget {
  std::uint64_t address = 0;
  CodeMode mode = CodeMode::X86_64;  // the instruction set the reference implies
};

// The image's code_pointers that lead into an executable range (`ranges`
// sorted and disjoint), aligned as the instruction set needs: ascending,
// one per address. A table of pointers (stored side by side) whose targets
// all lie between two consecutive `known` starts (ascending), none at one,
// is a table of labels inside one function and gives none. Needs no
// decoding, so it can seed the sweep.
std::vector<CodeTarget> pointer_targets(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                        const std::vector<std::uint64_t>& known);

// The direct calls and unconditional direct jumps among db's code items
// (x86 call/jmp rel, AArch64 BL/B, ARM BL/BLX/B, Thumb BL/BLX/B.W/B, MIPS
// JAL/BAL/J/B), read in one pass over the items on `threads` threads (0:
// one per core); what it keeps does not depend on their number.
struct DirectBranches {
  struct Jump {
    std::uint64_t from = 0;
    CodeTarget to;
  };
  // Call targets, by run of items, in item order. A call to the
  // instruction right after it (or after its delay slot: i686's
  // `call 1f; 1: pop %ebx`, MIPS's `bal 1f`, which read the program
  // counter) is no call. Where the image has one instruction set (not
  // ARM), targets that already start a function are left out.
  std::vector<std::vector<CodeTarget>> calls;
  // Jumps whose target starts no function and lies in no extent, in item
  // order.
  std::vector<Jump> jumps;
};
DirectBranches direct_branches(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                               const ModeMap& modes, const Database& db,
                               const std::vector<UnwindFunction>& extents, unsigned threads = 0);

// The call targets that are the start of a code item: ascending, one per
// address. Takes the calls out of `branches`.
std::vector<CodeTarget> call_targets(DirectBranches& branches, const BinaryImage& image,
                                     const std::vector<ImageRange>& ranges, const ModeMap& modes,
                                     const Database& db, unsigned threads = 0);

// The targets of the jumps that leave the function holding them for code
// that no function starts at: tail calls into code that is otherwise never
// called. `starts`: the function starts known (ascending), each function
// taken to run to the next. A target that the code before it runs into
// (no return, jump or padding before it) is left out: that is a jump
// inside one function that a wrong start cut in two. Ascending, one per
// address.
std::vector<CodeTarget> tail_call_targets(const DirectBranches& branches, const BinaryImage& image,
                                          const std::vector<ImageRange>& ranges, const ModeMap& modes,
                                          const Database& db, const std::vector<std::uint64_t>& starts,
                                          unsigned threads = 0);

// Where a function's code ends and no known function starts, the next
// instruction that is not padding or a literal pool starts a function:
// code that nothing calls directly (reached through pointers the file does
// not relocate, or never called at all). A function ends at a return, an
// unconditional jump, a trap or a call of a function that never returns
// (abort, __stack_chk_fail, __cxa_throw ...), once no branch inside it
// reaches further. After a jump through a table (or, on MIPS, with a
// branch pending past it) the end is unknown: then only an instruction
// that opens a frame (a push of lr, `addiu $sp, $sp, -N`) right after a
// jump or return ends the function, else the next known start does. A
// function whose end a table gives (`extents`: the [start, end) of sized
// symbols and unwind entries, ascending) ends there. Landing pads
// (image.landing_pads) continue the function before them. For ARM, Thumb
// and MIPS code, whose instructions the sweep finds without doubt;
// ascending.
std::vector<CodeTarget> starts_after_function_ends(const BinaryImage& image,
                                                   const std::vector<ImageRange>& ranges,
                                                   const ModeMap& modes, const Database& db,
                                                   const std::vector<UnwindFunction>& extents);

}  // namespace glimra_host
