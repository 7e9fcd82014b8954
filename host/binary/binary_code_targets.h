// Function starts a disassembler finds beyond the file's tables: the code
// pointers the file stores, the targets of direct calls in the swept code,
// conservative tail calls, and (for fixed-width code) the code after a
// function's end. Each start comes with the instruction set its reference
// implies (an ARM pointer's or BLX's Thumb bit), for callers that decide
// where ARM and Thumb code lie. binary_database applies them in that order,
// resolving the functions between the steps that need them.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "host/binary/binary_code_flow.h"
#include "host/binary/binary_image.h"
#include "host/binary/binary_sweep.h"
#include "host/binary/code_address_index.h"
#include "host/binary/code_marks.h"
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
// is a table of labels inside one function and gives none (on ARM, only
// when no pointer carries the Thumb bit: labels never do). `labels`, when
// given, receives the targets of the tables that are Thumb labels for
// certain, stored without the bit and some of them off a word (ascending,
// one per address). Needs no decoding, so it can seed the sweep. Runs on
// `threads` threads (0: one per core); what it finds does not depend on
// their number.
std::vector<CodeTarget> pointer_targets(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                        const std::vector<std::uint64_t>& known,
                                        std::vector<std::uint64_t>* labels = nullptr, unsigned threads = 0);

// The direct calls and unconditional direct jumps among db's code items
// (x86 call/jmp rel, AArch64 BL/B, ARM BL/BLX/B, Thumb BL/BLX/B.W/B, MIPS
// JAL/BAL/J/B), gathered by BranchRecorder; what it keeps does not depend
// on how many threads the sweep ran on or where it cut the code.
struct DirectBranches {
  struct Jump {
    std::uint64_t from = 0;
    CodeTarget to;
  };
  // Call targets, by run of items, in item order. A call to the
  // instruction right after it (or after its delay slot: i686's
  // `call 1f; 1: pop %ebx`, MIPS's `bal 1f`, which read the program
  // counter) is no call. Where the image has one instruction set (not
  // ARM), targets that already start a function are left out. Where the
  // code has one instruction set throughout (no mode changes), the targets
  // are marked in call_marks instead, those that start a function too.
  std::vector<std::vector<CodeTarget>> calls;
  CodeMarks call_marks;
  // Jumps whose target starts no function and lies in no extent, by run of
  // items, in item order: each slice's list as the sweep's thread made it,
  // taken over by the join rather than copied, so that the join (which the
  // sweep waits on) never writes them into fresh memory.
  std::vector<std::vector<Jump>> jumps;
};

// Gathers the DirectBranches of the code items as the sweep makes them, so
// that no pass over the items and the code follows it. The sweep's threads
// record each slice's branches in a list of the slice's own, since the join
// may replace a slice's first items with its own decode; the join keeps the
// branches of the items it keeps, in address order. A call of an item that
// is kept whatever the join finds is marked at once, on the thread that
// decoded it. Judges against db's functions and `extents` as they stand
// when it is made, both kept by reference: the functions the sweep starts
// anew at.
class BranchRecorder {
 public:
  BranchRecorder(const BinaryImage& image, const std::vector<ImageRange>& ranges, const ModeMap& modes,
                 const Database& db, const std::vector<UnwindFunction>& extents);

  // One slice's branches not yet kept, in item order.
  struct Slice {
    std::vector<DirectBranches::Jump> calls;
    std::vector<DirectBranches::Jump> jumps;
    // The targets off the marks' grid of the calls of items that are kept
    // whatever the join finds, to be marked in call_marks once the slice is
    // decoded.
    std::vector<std::uint64_t> sure_calls;
    // Where the last target lay (a range and an extent) and the function
    // that held the last jump: indices, looked at before a search.
    std::size_t range_hint = 0;
    std::size_t covered_hint = 0;
    std::size_t function_hint = SIZE_MAX;
    void clear() {
      calls.clear();
      jumps.clear();
      sure_calls.clear();
    }
  };

  // The code item of `size` bytes at `start` (bytes at `bytes`, in
  // `mode`), as a slice's decode makes it. `sure`: the join keeps the item
  // whatever it finds before it. Safe on several threads at once, each
  // with a slice of its own.
  void record(Slice& slice, std::uint64_t start, std::uint64_t size, const std::uint8_t* bytes, CodeMode mode,
              bool sure) {
    if (may_branch_directly(mode, bytes, size)) record_branch(slice, start, size, bytes, mode, sure);
  }

  // Marks the slice's sure_calls and fits its jumps' room to them, on the
  // thread that decoded it, once its decode is done.
  void finish(Slice& slice);

  // Keeps the branches of `slice`'s items that start at or after `from`,
  // after all kept so far; takes its jumps, leaving the slice's list empty.
  // One thread at a time, in address order.
  void keep(Slice& slice, std::uint64_t from);
  // Keeps the branch of a code item the join decoded itself.
  void keep_item(std::uint64_t start, std::uint64_t size, const std::uint8_t* bytes, CodeMode mode);

  // What was kept; the recorder is left empty.
  DirectBranches take();

 private:
  void record_branch(Slice& slice, std::uint64_t start, std::uint64_t size, const std::uint8_t* bytes,
                     CodeMode mode, bool sure);

  const BinaryImage& image_;
  const std::vector<ImageRange>& ranges_;
  // db's functions as they were when the recorder was made, held apart from
  // the database itself: the join appends to the database's items all the
  // while, and its writes would pass the cache line that holds both lists'
  // ends from core to core at every jump the sweep's threads look at.
  std::span<const Function> functions_;
  bool one_mode_ = true;     // one instruction set in the image (not ARM)
  bool marked_ = true;       // no mode changes: call targets go to call_marks
  CodeAddressIndex starts_;  // the function starts
  std::vector<std::pair<std::uint64_t, std::uint64_t>> covered_;  // the extents joined: ascending, disjoint
  DirectBranches kept_;
  Slice scratch_;  // for keep_item
};

// The call targets that are the start of a code item: ascending, one per
// address. Takes the calls out of `branches`.
std::vector<CodeTarget> call_targets(DirectBranches& branches, const std::vector<ImageRange>& ranges,
                                     const ModeMap& modes, const Database& db, unsigned threads = 0);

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
// (image.landing_pads) and the `labels` of a table of labels (ascending:
// a computed goto's targets, which follow the jump through a register that
// ends each case) continue the function before them. For ARM, Thumb and
// MIPS code, whose instructions the sweep finds without doubt; ascending.
std::vector<CodeTarget> starts_after_function_ends(const BinaryImage& image,
                                                   const std::vector<ImageRange>& ranges,
                                                   const ModeMap& modes, const Database& db,
                                                   const std::vector<UnwindFunction>& extents,
                                                   const std::vector<std::uint64_t>& labels = {});

}  // namespace glimra_host
