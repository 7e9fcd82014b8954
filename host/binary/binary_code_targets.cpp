#include "host/binary/binary_code_targets.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <new>

#include <string_view>
#include <thread>

#include "host/binary/binary_bytes.h"
#include "host/binary/binary_code_flow.h"
#include "host/binary/binary_huge_pages.h"
#include "host/binary/parallel_runs.h"
#include "host/binary/parallel_sort.h"
#include "host/kernel/item_search.h"

namespace glimra_host {
namespace {

// Calls `visit(item, bytes, mode, r)` for each code item of db from index
// `begin` to `end`, in order, with its bytes in the file, its instruction
// set and the index of its range.
template <typename Visit>
void for_each_code_item(const BinaryImage& image, const std::vector<ImageRange>& ranges, const ModeMap& modes,
                        const Database& db, std::size_t begin, std::size_t end, Visit&& visit) {
  if (begin >= end) return;
  const std::uint64_t first = db.items[begin].start;
  std::size_t r = static_cast<std::size_t>(
      std::upper_bound(ranges.begin(), ranges.end(), first,
                       [](std::uint64_t a, const ImageRange& range) { return a < range.address; }) -
      ranges.begin());
  if (r > 0) --r;
  std::size_t m = static_cast<std::size_t>(
      std::upper_bound(modes.changes.begin(), modes.changes.end(), first,
                       [](std::uint64_t a, const ModeChange& c) { return a < c.address; }) -
      modes.changes.begin());
  const bool mixed = !modes.changes.empty();
  CodeMode mode = m > 0 ? modes.changes[m - 1].mode : modes.fallback;
  for (std::size_t i = begin; i < end; ++i) {
    const Item& item = db.items[i];
    if (item.kind != ItemKind::Code) continue;
    while (r < ranges.size() && ranges[r].address + ranges[r].size <= item.start) ++r;
    if (r == ranges.size()) break;
    const ImageRange& range = ranges[r];
    if (item.start < range.address || item.start - range.address + item.size > range.file_size) continue;
    if (mixed) {
      while (m < modes.changes.size() && modes.changes[m].address <= item.start)
        mode = modes.changes[m++].mode;
    }
    visit(item, image.file->data() + range.file_offset + (item.start - range.address), mode, r);
  }
}

// Gives the code's pages back to the system, as the sweep did once it had
// passed them: checks that touch scattered instructions (a tail call's
// target and what precedes it) would otherwise keep them resident.
void release_code(const BinaryImage& image, const std::vector<ImageRange>& ranges) {
  for (const ImageRange& range : ranges)
    if (range.executable && range.file_size > 0) image.file->release(range.file_offset, range.file_size);
}

}  // namespace

namespace {

// Calls take(i, index) for each i of `targets`, in order, with the index
// of the first item of db that starts at or after targets[i]'s address
// (db.items.size() when none does), looked up in batches.
template <typename Take>
void with_items_at(const Database& db, std::span<const CodeTarget> targets, Take&& take) {
  constexpr std::size_t batch = 256;
  std::uint64_t addresses[batch];
  std::size_t at[batch];
  const std::span<const Item> items(db.items.data(), db.items.size());
  for (std::size_t from = 0; from < targets.size(); from += batch) {
    const std::size_t count = std::min(batch, targets.size() - from);
    for (std::size_t i = 0; i < count; ++i) addresses[i] = targets[from + i].address;
    first_items_at_or_after(items, std::span(addresses, count), std::span(at, count));
    for (std::size_t i = 0; i < count; ++i) take(from + i, at[i]);
  }
}

// How many runs of their places marks are read back in, a thread a run
// (`threads` 0: one per core): fewer than a quarter million places are not
// worth a thread.
std::size_t runs_of_marks(const CodeMarks& marks, unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  return std::max<std::size_t>(1,
                               std::min<std::uint64_t>(threads, marks.places() / (std::uint64_t{1} << 18)));
}

// The code items that start at marked addresses, in `mode`: ascending. The
// marks are read in address order, split among `threads` threads (0: one
// per core) by address, and the marked addresses are looked up in batches.
std::vector<CodeTarget> marked_item_starts(const CodeMarks& marks, const std::vector<ImageRange>& ranges,
                                           CodeMode mode, const Database& db, unsigned threads) {
  const std::uint64_t total = marks.places();
  const std::size_t runs = runs_of_marks(marks, threads);
  std::vector<std::vector<CodeTarget>> found(runs);
  run_parallel(runs, [&](std::size_t k) {
    // The marks of a batch, and the index of each one's range.
    constexpr std::size_t batch = 256;
    CodeTarget marked[batch];
    std::size_t in_range[batch];
    std::size_t count = 0;
    auto look_up = [&] {
      with_items_at(db, std::span(marked, count), [&](std::size_t i, std::size_t at) {
        if (at == db.items.size()) return;
        const Item& item = db.items[at];
        const ImageRange& range = ranges[in_range[i]];
        if (item.start == marked[i].address && item.kind == ItemKind::Code &&
            item.start - range.address + item.size <= range.file_size)
          found[k].push_back(marked[i]);
      });
      count = 0;
    };
    marks.visit(total * k / runs, total * (k + 1) / runs, [&](std::size_t r, std::uint64_t address) {
      marked[count] = CodeTarget{address, mode};
      in_range[count] = r;
      if (++count == batch) look_up();
      return true;
    });
    look_up();
  });
  return concatenated(found);
}

// Keeps the targets that a code item starts at: ascending, one per
// address (the first found of one address), the rest dropped.
std::vector<CodeTarget> at_item_starts(std::vector<std::vector<CodeTarget>> runs,
                                       const std::vector<ImageRange>& ranges, const ModeMap& modes,
                                       const Database& db, unsigned threads) {
  std::size_t total = 0;
  for (const auto& run : runs) total += run.size();
  if (!modes.changes.empty() || total < (std::size_t{1} << 16)) {
    // Mixed instruction sets, where each target keeps the set its reference
    // gave, or few targets: sorted, each address once (its first target).
    std::vector<CodeTarget> targets = concatenated(runs);
    std::vector<std::vector<CodeTarget>>().swap(runs);
    std::stable_sort(targets.begin(), targets.end(),
                     [](const CodeTarget& a, const CodeTarget& b) { return a.address < b.address; });
    targets.erase(
        std::unique(targets.begin(), targets.end(),
                    [](const CodeTarget& a, const CodeTarget& b) { return a.address == b.address; }),
        targets.end());
    // Looked up in runs, a thread a run: in a table of gigabytes each
    // look-up waits on memory.
    std::vector<std::vector<CodeTarget>> kept(runs_for(targets.size(), threads));
    run_parallel(kept.size(), [&](std::size_t k) {
      const std::size_t first = targets.size() * k / kept.size(),
                        last = targets.size() * (k + 1) / kept.size();
      const std::span<const CodeTarget> run = std::span(targets).subspan(first, last - first);
      with_items_at(db, run, [&](std::size_t i, std::size_t at) {
        if (at < db.items.size() && db.items[at].start == run[i].address &&
            db.items[at].kind == ItemKind::Code)
          kept[k].push_back(run[i]);
      });
    });
    return concatenated(kept);
  }
  // One instruction set: marks read back in address order give the targets
  // sorted and each once, without sorting millions of them.
  CodeMarks marks(ranges);
  run_parallel(runs.size(), [&](std::size_t k) {
    marks.mark_all(runs[k], [](const CodeTarget& t) { return t.address; });
  });
  std::vector<std::vector<CodeTarget>>().swap(runs);
  marks.finish();
  return marked_item_starts(marks, ranges, modes.fallback, db, threads);
}

}  // namespace

std::vector<CodeTarget> pointer_targets(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                        const std::vector<std::uint64_t>& known,
                                        std::vector<std::uint64_t>* labels, unsigned threads) {
  const bool arm = image.mode == CodeMode::Arm || image.mode == CodeMode::Thumb;
  const bool x86 = image.mode == CodeMode::X86_32 || image.mode == CodeMode::X86_64;
  // What a stored pointer leads to: its target and instruction set, and
  // whether it is aligned for that set.
  struct Lead {
    CodeTarget target;
    bool usable = true;
  };
  auto lead_of = [&](const StoredPointer& pointer) {
    Lead lead{CodeTarget{pointer.value, image.mode}, true};
    if (arm) {
      lead.target.mode = (pointer.value & 1) ? CodeMode::Thumb : CodeMode::Arm;
      lead.target.address = pointer.value & ~std::uint64_t{1};
      // GCC stores the labels of a Thumb computed goto without the Thumb
      // bit, half of them two bytes off a word: no ARM start, but still a
      // member of its table.
      lead.usable = lead.target.mode == CodeMode::Thumb || (lead.target.address & 3) == 0;
    }
    return lead;
  };
  // A large program stores a million pointers: they are read in runs, a
  // thread a run, each run's finds in pointer order. Each run's room is
  // made here rather than on its thread, so that once freed it goes back
  // to the system with the rest of this thread's heap before the sweep.
  const std::vector<StoredPointer>& pointers = image.code_pointers;
  const std::size_t runs = runs_for(pointers.size(), threads);
  std::vector<std::vector<StoredPointer>> parts(runs);
  for (std::size_t k = 0; k < runs; ++k)
    parts[k].reserve(pointers.size() * (k + 1) / runs - pointers.size() * k / runs);
  run_parallel(runs, [&](std::size_t k) {
    for (std::size_t i = pointers.size() * k / runs; i < pointers.size() * (k + 1) / runs; ++i) {
      const StoredPointer& pointer = pointers[i];
      if (!arm && !x86 && (pointer.value & 3) != 0) continue;
      if (code_range_at(ranges, lead_of(pointer).target.address) != nullptr) parts[k].push_back(pointer);
    }
  });
  std::vector<StoredPointer> found;
  if (runs == 1) {
    found = std::move(parts.front());
  } else {
    std::size_t total = 0;
    for (const auto& part : parts) total += part.size();
    found.reserve(total);
    // Tens of megabytes written at once: in huge pages, a fault each.
    prefer_huge_pages(found.data(), total * sizeof(StoredPointer));
    for (auto& part : parts) {
      found.insert(found.end(), part.begin(), part.end());
      std::vector<StoredPointer>().swap(part);
    }
  }
  // Pointers stored side by side form a table. A table whose targets all
  // lie after one known start and before the next, none at a start, holds
  // labels inside one function (a computed goto's table), not functions.
  // On ARM a label never carries the Thumb bit, so pointers with it hold
  // functions, and a table ends where the bit changes (one table may
  // follow another, or the init and fini arrays). Linkers write relative
  // relocations sorted by place, so the list is mostly a few sorted runs.
  auto by_place = [](const StoredPointer& a, const StoredPointer& b) { return a.at < b.at; };
  parallel_sort(found, by_place, threads, true);
  const std::uint64_t width = image.bits / 8;
  // Whether found[i] goes on the table that found[i - 1] is in.
  auto continues = [&](std::size_t i) {
    return i > 0 && found[i - 1].at != 0 && found[i].at == found[i - 1].at + width &&
           lead_of(found[i]).target.mode == lead_of(found[i - 1]).target.mode;
  };
  // The tables on runs of their own, a run taking the tables that begin in
  // its part of the list.
  const std::size_t table_runs = runs_for(found.size(), threads);
  std::vector<std::vector<CodeTarget>> run_targets(table_runs);
  std::vector<std::vector<std::uint64_t>> run_labels(table_runs);
  for (std::size_t k = 0; k < table_runs; ++k)
    run_targets[k].reserve(found.size() * (k + 1) / table_runs - found.size() * k / table_runs);
  run_parallel(table_runs, [&](std::size_t k) {
    const std::size_t last = found.size() * (k + 1) / table_runs;
    std::size_t i = found.size() * k / table_runs;
    while (i < last && continues(i)) ++i;
    while (i < last) {
      std::size_t j = i + 1;
      while (j < found.size() && continues(j)) ++j;
      bool is_labels = j - i >= 2;
      bool thumb_labels = false;  // a Thumb label stored without the bit: surely labels
      if (is_labels) {
        // Between two consecutive known starts, after the first, lie the
        // addresses that are no known start and share the first target's
        // place among them: one search a table rather than two an entry.
        const std::uint64_t first = lead_of(found[i]).target.address;
        const auto next = std::upper_bound(known.begin(), known.end(), first);
        const bool after_a_start = next != known.begin();
        const std::uint64_t low = after_a_start ? *(next - 1) : 0;
        const bool before_a_start = next != known.end();
        const std::uint64_t high = before_a_start ? *next : 0;
        for (std::size_t e = i; e < j && is_labels; ++e) {
          const Lead lead = lead_of(found[e]);
          const std::uint64_t address = lead.target.address;
          is_labels = (!after_a_start || address > low) && (!before_a_start || address < high) &&
                      !(arm && lead.target.mode == CodeMode::Thumb);
          thumb_labels = thumb_labels || !lead.usable;
        }
      }
      for (std::size_t e = i; e < j && !is_labels; ++e)
        if (const Lead lead = lead_of(found[e]); lead.usable) run_targets[k].push_back(lead.target);
      if (labels != nullptr && is_labels && thumb_labels)
        for (std::size_t e = i; e < j; ++e) run_labels[k].push_back(lead_of(found[e]).target.address);
      i = j;
    }
  });
  std::vector<StoredPointer>().swap(found);
  if (labels != nullptr) {
    for (const auto& run : run_labels) labels->insert(labels->end(), run.begin(), run.end());
    std::sort(labels->begin(), labels->end());
    labels->erase(std::unique(labels->begin(), labels->end()), labels->end());
  }
  // One per address. With one instruction set, the targets are marked and
  // read back in address order rather than sorted.
  if (!arm) {
    CodeMarks marks(ranges);
    run_parallel(table_runs, [&](std::size_t k) {
      marks.mark_all(run_targets[k], [](const CodeTarget& t) { return t.address; });
    });
    std::vector<std::vector<CodeTarget>>().swap(run_targets);
    marks.finish();
    // Read back on runs of the places, a thread a run.
    const std::uint64_t places = marks.places();
    std::vector<std::vector<CodeTarget>> runs_found(runs_of_marks(marks, threads));
    run_parallel(runs_found.size(), [&](std::size_t k) {
      marks.visit(places * k / runs_found.size(), places * (k + 1) / runs_found.size(),
                  [&](std::size_t, std::uint64_t address) {
                    runs_found[k].push_back(CodeTarget{address, image.mode});
                    return true;
                  });
    });
    return concatenated(runs_found);
  }
  // Where ARM pointers disagree on the instruction set, the first in
  // CodeMode's order.
  std::vector<CodeTarget> targets = concatenated(run_targets);
  parallel_sort(
      targets,
      [](const CodeTarget& a, const CodeTarget& b) {
        return a.address != b.address ? a.address < b.address : a.mode < b.mode;
      },
      threads, false);
  targets.erase(std::unique(targets.begin(), targets.end(),
                            [](const CodeTarget& a, const CodeTarget& b) { return a.address == b.address; }),
                targets.end());
  return targets;
}

BranchRecorder::BranchRecorder(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                               const ModeMap& modes, const Database& db,
                               const std::vector<UnwindFunction>& extents)
    : image_(image), ranges_(ranges), functions_(db.functions.data(), db.functions.size()) {
  if (image.raw) return;
  // Where one instruction set is all there is, a call target that starts a
  // function already tells nothing new.
  one_mode_ = image.mode != CodeMode::Arm && image.mode != CodeMode::Thumb;
  // The function starts in an index over the code: every direct branch
  // asks whether its target starts a function, tens of millions of times
  // in a large program, and the index answers in a look or two where a
  // binary search over the functions is a score of cache misses. The
  // targets asked about all lie in the code. The code inside the extents,
  // asked about by jumps alone, as the extents joined where they overlap or
  // touch.
  std::vector<std::uint64_t> starts;
  starts.reserve(db.functions.size());
  for (const Function& f : db.functions) starts.push_back(f.start);
  starts_ = CodeAddressIndex(ranges, starts);
  for (const UnwindFunction& e : extents) {
    if (e.end <= e.start) continue;
    if (!covered_.empty() && e.start <= covered_.back().second)
      covered_.back().second = std::max(covered_.back().second, e.end);
    else covered_.emplace_back(e.start, e.end);
  }
  // One instruction set throughout: the call targets are marked.
  marked_ = modes.changes.empty();
  if (marked_) kept_.call_marks = CodeMarks(ranges);
  kept_.calls.emplace_back();
}

void BranchRecorder::record_branch(Slice& slice, std::uint64_t start, std::uint64_t size,
                                   const std::uint8_t* bytes, CodeMode mode, bool sure) {
  if (image_.raw) return;
  const InstructionFlow f = instruction_flow(mode, image_.bits, bytes, size, start);
  if (!f.has_target) return;
  // Most targets lie near the branch: the range and the extent the slice
  // found last are looked at before a search.
  const ImageRange& last_range = ranges_[slice.range_hint];
  std::size_t tr = slice.range_hint;
  if (!last_range.executable || f.target < last_range.address ||
      f.target - last_range.address >= last_range.file_size) {
    const ImageRange* target_range = code_range_at(ranges_, f.target);
    if (target_range == nullptr) return;
    tr = slice.range_hint = static_cast<std::size_t>(target_range - ranges_.data());
  }
  if (f.kind == FlowKind::Call) {
    // A call to the instruction after it (or after its delay slot) only
    // reads the program counter.
    const std::uint64_t next = start + size;
    if (f.target == next || (f.delay_slot && f.target == next + 4)) return;
    // Listed, a target that starts a function tells nothing new where one
    // instruction set is all there is. Marked, it is marked as any other:
    // marking costs what asking would, and the function list passes over
    // starts it holds.
    if (one_mode_ && !marked_ && starts_.contains(tr, f.target)) return;
    // Marks are a set: a kept item's call is marked now, whatever the
    // order; the join judges the others.
    if (marked_ && sure) {
      // Most land on the marks' grid, marked at once (the marks are a few
      // megabytes, mostly in the cache); the others wait for the slice's
      // end, to take the marks' lock once.
      if (!kept_.call_marks.mark_on_grid(tr, f.target)) slice.sure_calls.push_back(f.target);
    } else slice.calls.push_back(DirectBranches::Jump{start, CodeTarget{f.target, f.target_mode}});
  } else if (f.kind == FlowKind::Jump) {
    // Jumps to a start, or into code a table places in a function, never
    // start one; functions only grow more starts. Most jumps stay in the
    // extent the last one reached, which is asked first: it is at hand,
    // where the starts are a cache miss.
    if (slice.covered_hint < covered_.size() && covered_[slice.covered_hint].first <= f.target &&
        f.target < covered_[slice.covered_hint].second)
      return;
    if (starts_.contains(tr, f.target)) return;
    auto after = std::upper_bound(
        covered_.begin(), covered_.end(), f.target,
        [](std::uint64_t a, const std::pair<std::uint64_t, std::uint64_t>& c) { return a < c.first; });
    if (after != covered_.begin() && f.target < (after - 1)->second) {
      slice.covered_hint = static_cast<std::size_t>(after - covered_.begin()) - 1;
      return;
    }
    // x86's two-byte jumps stay near (within 128 bytes): loops and branches
    // inside a function, millions of them in a large program. Only those
    // that leave the function they lie in are kept.
    if (size == 2 && (mode == CodeMode::X86_64 || mode == CodeMode::X86_32)) {
      const Function* holder =
          slice.function_hint < functions_.size() ? &functions_[slice.function_hint] : nullptr;
      if (holder == nullptr || start < holder->start || start >= holder->end) {
        auto after = std::upper_bound(functions_.begin(), functions_.end(), start,
                                      [](std::uint64_t a, const Function& f) { return a < f.start; });
        holder = after != functions_.begin() && start < (after - 1)->end ? &*(after - 1) : nullptr;
        if (holder != nullptr) slice.function_hint = static_cast<std::size_t>(holder - functions_.data());
      }
      if (holder != nullptr && f.target >= holder->start && f.target < holder->end) return;
    }
    slice.jumps.push_back(DirectBranches::Jump{start, CodeTarget{f.target, f.target_mode}});
  }
}

void BranchRecorder::finish(Slice& slice) {
  kept_.call_marks.mark_all(slice.sure_calls, [](std::uint64_t address) { return address; });
  slice.sure_calls.clear();
  slice.jumps.shrink_to_fit();
}

void BranchRecorder::keep(Slice& slice, std::uint64_t from) {
  auto before = [](const DirectBranches::Jump& j, std::uint64_t a) { return j.from < a; };
  auto call = std::lower_bound(slice.calls.begin(), slice.calls.end(), from, before);
  for (; call != slice.calls.end(); ++call) {
    if (marked_) kept_.call_marks.mark(call->to.address);
    else kept_.calls.front().push_back(call->to);
  }
  slice.jumps.erase(slice.jumps.begin(),
                    std::lower_bound(slice.jumps.begin(), slice.jumps.end(), from, before));
  if (!slice.jumps.empty()) kept_.jumps.push_back(std::move(slice.jumps));
  slice.jumps.clear();
}

void BranchRecorder::keep_item(std::uint64_t start, std::uint64_t size, const std::uint8_t* bytes,
                               CodeMode mode) {
  scratch_.clear();
  record(scratch_, start, size, bytes, mode, false);
  keep(scratch_, start);
}

DirectBranches BranchRecorder::take() {
  DirectBranches out = std::move(kept_);
  kept_ = DirectBranches{};
  return out;
}

std::vector<CodeTarget> call_targets(DirectBranches& branches, const std::vector<ImageRange>& ranges,
                                     const ModeMap& modes, const Database& db, unsigned threads) {
  if (!branches.call_marks.empty()) {
    branches.call_marks.finish();
    std::vector<CodeTarget> targets =
        marked_item_starts(branches.call_marks, ranges, modes.fallback, db, threads);
    branches.call_marks = CodeMarks();
    return targets;
  }
  return at_item_starts(std::move(branches.calls), ranges, modes, db, threads);
}

namespace {

// Whether control cannot run into the item at `index` from the one before
// it: what precedes it is data, padding, or an instruction (or, with a
// delay slot, the one before the slot) that does not fall through.
bool entered_only_by_jumps(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                           const ModeMap& modes, const Database& db, std::size_t index) {
  auto flow_of = [&](std::size_t i, InstructionFlow& f) {
    const Item& item = db.items[i];
    if (item.kind != ItemKind::Code) return false;
    const ImageRange* range = code_range_at(ranges, item.start);
    if (range == nullptr || item.start - range->address + item.size > range->file_size) return false;
    const std::uint8_t* bytes = image.file->data() + range->file_offset + (item.start - range->address);
    f = instruction_flow(modes.at(item.start).mode, image.bits, bytes, item.size, item.start);
    return true;
  };
  auto ends_flow = [](const InstructionFlow& f) {
    return f.kind == FlowKind::Jump || f.kind == FlowKind::Return || f.kind == FlowKind::IndirectJump ||
           f.kind == FlowKind::Stop;
  };
  if (index == 0) return true;
  const Item& before = db.items[index - 1];
  if (before.start + before.size != db.items[index].start) return true;
  InstructionFlow f;
  if (!flow_of(index - 1, f) || f.padding) return true;
  if (ends_flow(f) && !f.delay_slot) return true;
  // The item before may be the delay slot of a jump.
  if (index < 2) return false;
  InstructionFlow g;
  return flow_of(index - 2, g) && g.delay_slot && ends_flow(g);
}

}  // namespace

std::vector<CodeTarget> tail_call_targets(const DirectBranches& branches, const BinaryImage& image,
                                          const std::vector<ImageRange>& ranges, const ModeMap& modes,
                                          const Database& db, const std::vector<std::uint64_t>& starts,
                                          unsigned threads) {
  if (image.raw || starts.empty()) return {};
  // Both checks run on runs of their list, a thread a run, each run's
  // finds in list order: the jumps of a large program are a million
  // searches among half a million starts, and the checks of its targets
  // wait on the code's pages.
  // The jumps as one list: by their place in it, where each slice's begin.
  std::vector<std::size_t> first_of{0};
  for (const auto& part : branches.jumps) first_of.push_back(first_of.back() + part.size());
  const std::size_t count = first_of.back();
  std::vector<std::vector<CodeTarget>> found(runs_for(count, threads));
  run_parallel(found.size(), [&](std::size_t k) {
    const std::size_t first = count * k / found.size(), last = count * (k + 1) / found.size();
    std::size_t part = static_cast<std::size_t>(std::upper_bound(first_of.begin(), first_of.end(), first) -
                                                first_of.begin()) -
                       1;
    // The jumps come in address order: the start after each jump is mostly
    // the last one's, or one of the next few.
    auto next = starts.begin();
    for (std::size_t i = first; i < last; ++i) {
      while (i >= first_of[part + 1]) ++part;
      const DirectBranches::Jump& jump = branches.jumps[part][i - first_of[part]];
      // The function that holds the jump runs from the start before it to the next.
      if (next != starts.begin() && *(next - 1) > jump.from) next = starts.begin();
      constexpr int steps = 8;
      for (int step = 0; step < steps && next != starts.end() && *next <= jump.from; ++step) ++next;
      if (next != starts.end() && *next <= jump.from) next = std::upper_bound(next, starts.end(), jump.from);
      if (next == starts.begin()) continue;
      const std::uint64_t start = *(next - 1);
      const std::uint64_t end = next == starts.end() ? ~std::uint64_t{0} : *next;
      if (jump.to.address >= start && jump.to.address < end) continue;
      if (!std::binary_search(starts.begin(), starts.end(), jump.to.address)) found[k].push_back(jump.to);
    }
  });
  // A jump out of a function into code that the code before it runs into
  // is a jump within one function that a wrong start has cut in two.
  const std::vector<CodeTarget> targets = at_item_starts(std::move(found), ranges, modes, db, threads);
  std::vector<std::vector<CodeTarget>> kept(runs_for(targets.size(), threads));
  run_parallel(kept.size(), [&](std::size_t k) {
    // The checks read the code at scattered places, and each read maps in
    // the pages around it: the pages near a run of nearby targets are given
    // back once the targets move on, so that they do not pile up.
    constexpr std::uint64_t around = std::uint64_t{1} << 16, span = std::uint64_t{1} << 20;
    std::uint64_t first = 0, last = 0;  // file offsets of the targets read since the last release
    bool reading = false;
    auto release_near = [&] {
      if (!reading) return;
      const std::uint64_t from = first > around ? first - around : 0;
      image.file->release(from, last + around - from);
      reading = false;
    };
    const std::size_t from = targets.size() * k / kept.size(), to = targets.size() * (k + 1) / kept.size();
    const std::span<const CodeTarget> run = std::span(targets).subspan(from, to - from);
    with_items_at(db, run, [&](std::size_t i, std::size_t index) {
      const CodeTarget& t = run[i];
      if (const ImageRange* range = code_range_at(ranges, t.address)) {
        const std::uint64_t at = range->file_offset + (t.address - range->address);
        if (reading && (at < last || at - first > span)) release_near();
        if (!reading) first = at;
        last = at;
        reading = true;
      }
      if (entered_only_by_jumps(image, ranges, modes, db, index)) kept[k].push_back(t);
    });
    release_near();
  });
  release_code(image, ranges);
  return concatenated(kept);
}

namespace {

// Whether the instruction opens a function's frame: MIPS `addiu $sp, $sp,
// -N` or `lui $gp, ...`, ARM and Thumb pushes that save lr.
bool saves_frame(CodeMode mode, const std::uint8_t* b, std::uint64_t size) {
  switch (mode) {
    case CodeMode::Thumb: {
      const std::uint32_t hw1 = static_cast<std::uint32_t>(load_uint(b, 2, false));
      if (size == 2) return (hw1 & 0xFF00) == 0xB500;
      return size == 4 && hw1 == 0xE92D && (load_uint(b + 2, 2, false) & 0x4000) != 0;
    }
    case CodeMode::Arm: {
      if (size != 4) return false;
      const std::uint32_t w = static_cast<std::uint32_t>(load_uint(b, 4, false));
      return (w & 0xFFFF4000u) == 0xE92D4000u || w == 0xE52DE004u;
    }
    case CodeMode::Mips32Be:
    case CodeMode::Mips32Le:
    case CodeMode::Mips64Be:
    case CodeMode::Mips64Le: {
      if (size != 4) return false;
      const bool big = mode == CodeMode::Mips32Be || mode == CodeMode::Mips64Be;
      const std::uint32_t w = static_cast<std::uint32_t>(load_uint(b, 4, big));
      return (w & 0xFFFF8000u) == 0x27BD8000u || (w & 0xFFFF8000u) == 0x67BD8000u ||
             (w & 0xFFFF0000u) == 0x3C1C0000u;
    }
    default: return false;
  }
}

// Functions after whose call the caller's code does not go on.
bool never_returns(std::string_view name) {
  if (const std::size_t at = name.rfind("@plt"); at != std::string_view::npos && at + 4 == name.size())
    name.remove_suffix(4);
  static constexpr std::string_view names[] = {"abort",
                                               "exit",
                                               "_exit",
                                               "_Exit",
                                               "quick_exit",
                                               "__stack_chk_fail",
                                               "__assert_fail",
                                               "__assert_perror_fail",
                                               "__cxa_throw",
                                               "__cxa_rethrow",
                                               "__cxa_bad_cast",
                                               "__cxa_bad_typeid",
                                               "__cxa_pure_virtual",
                                               "__cxa_throw_bad_array_new_length",
                                               "_Unwind_Resume",
                                               "longjmp",
                                               "siglongjmp",
                                               "__longjmp_chk",
                                               "__fortify_fail",
                                               "__chk_fail",
                                               "__cxa_end_cleanup",
                                               "__cxa_call_unexpected",
                                               "err",
                                               "errx",
                                               "verr",
                                               "verrx",
                                               "pthread_exit",
                                               "_ZSt9terminatev"};
  for (std::string_view n : names)
    if (name == n) return true;
  return name.rfind("_ZSt", 0) == 0 && name.find("__throw_") != std::string_view::npos;
}

}  // namespace

std::vector<CodeTarget> starts_after_function_ends(const BinaryImage& image,
                                                   const std::vector<ImageRange>& ranges,
                                                   const ModeMap& modes, const Database& db,
                                                   const std::vector<UnwindFunction>& extents,
                                                   const std::vector<std::uint64_t>& labels) {
  std::vector<CodeTarget> starts;
  const CodeMode base = image.mode;
  const bool fixed_width = base == CodeMode::Arm || base == CodeMode::Thumb || base == CodeMode::Mips32Be ||
                           base == CodeMode::Mips32Le || base == CodeMode::Mips64Be ||
                           base == CodeMode::Mips64Le;
  if (image.raw || !fixed_width) return starts;

  auto function_at = [&](std::uint64_t address) -> const Function* {
    auto it = std::lower_bound(db.functions.begin(), db.functions.end(), address,
                               [](const Function& f, std::uint64_t a) { return f.start < a; });
    return it != db.functions.end() && it->start == address ? &*it : nullptr;
  };
  std::vector<std::uint64_t> literals;  // words that pc-relative loads read, in the order met
  std::size_t next_function = 0;
  bool active = false;  // inside a function's code
  bool unsure = false;  // after a jump through a table: where it ends is unknown
  // Where the end is unknown, a function still ends before an instruction
  // that sets up a new frame right after one that does not fall through: 1
  // to look at the next instruction, 2 after a delay slot.
  int probe = 0;
  bool end_after = false;     // the function ends after this delay slot
  unsigned conditional = 0;   // Thumb: instructions left in an IT block
  std::uint64_t pending = 0;  // the furthest forward branch target inside the function
  std::uint64_t last_end = 0;
  // Literal words are aligned; an item the sweep decoded from a pool may
  // start in the middle of one.
  auto is_literal = [&](std::uint64_t address) {
    return std::find(literals.begin(), literals.end(), address & ~std::uint64_t{3}) != literals.end();
  };
  // Where an instruction of each set may start.
  auto aligned = [](std::uint64_t address, CodeMode mode) {
    return (address & (mode == CodeMode::Thumb ? 1 : 3)) == 0;
  };
  std::vector<std::uint64_t> pads = image.landing_pads;
  std::sort(pads.begin(), pads.end());
  auto is_pad = [&](std::uint64_t address) {
    return std::binary_search(pads.begin(), pads.end(), address) ||
           std::binary_search(labels.begin(), labels.end(), address);
  };
  // Where a table gives the function's end, it ends there.
  std::uint64_t extent_end = 0;
  auto extent_of = [&](std::uint64_t start) {
    auto it = std::lower_bound(extents.begin(), extents.end(), start,
                               [](const UnwindFunction& e, std::uint64_t a) { return e.start < a; });
    std::uint64_t end = 0;
    for (; it != extents.end() && it->start == start; ++it) end = std::max(end, it->end);
    return end;
  };
  for_each_code_item(
      image, ranges, modes, db, 0, db.items.size(),
      [&](const Item& item, const std::uint8_t* bytes, CodeMode mode, std::size_t) {
        while (next_function < db.functions.size() && db.functions[next_function].start < item.start)
          ++next_function;
        const bool known =
            next_function < db.functions.size() && db.functions[next_function].start == item.start;
        if (item.start != last_end) end_after = false;  // a gap: data or another range
        last_end = item.start + item.size;
        const InstructionFlow f = instruction_flow(mode, image.bits, bytes, item.size, item.start);
        if (extent_end != 0 && item.start >= extent_end) {
          active = false;
          extent_end = 0;
        }
        if (!known && probe > 0) {
          if (probe == 2) {
            probe = 1;  // the delay slot
          } else {
            probe = 0;
            if (saves_frame(mode, bytes, item.size)) active = false;
          }
        }
        if (known) {
          probe = 0;
          extent_end = extent_of(item.start);
          active = true;
          unsure = false;
          end_after = false;
          conditional = 0;
          pending = 0;
          literals.clear();
        } else if (end_after) {
          end_after = false;
          active = false;
          return;  // the delay slot still belongs to the function
        } else if (!active && is_pad(item.start)) {
          active = true;  // the function's cleanup code goes on after its return
          unsure = false;
          conditional = 0;
          pending = 0;
        } else if (!active) {
          if (f.padding || is_literal(item.start) || !aligned(item.start, mode)) return;
          starts.push_back(CodeTarget{item.start, mode});
          active = true;
          unsure = false;
          conditional = 0;
          pending = 0;
          literals.clear();
        }
        if (is_literal(item.start)) return;  // a literal pool the sweep decoded as code
        if (f.literal_size > 0) {
          for (unsigned k = 0; k < f.literal_size; k += 4) literals.push_back(f.literal + k);
        }
        // Branches past the next known start leave the function.
        const std::size_t after = next_function + (known ? 1 : 0);
        const std::uint64_t limit =
            after < db.functions.size() ? db.functions[after].start : ~std::uint64_t{0};
        const bool in_block = conditional > 0;
        if (conditional > 0) --conditional;
        if (f.conditional_after > 0) conditional = f.conditional_after;
        bool ends = false;
        switch (f.kind) {
          case FlowKind::Branch:
            if (f.has_target && f.target > item.start && f.target < limit)
              pending = std::max(pending, f.target);
            break;
          case FlowKind::Jump:
            if (in_block) {
              if (f.target > item.start && f.target < limit) pending = std::max(pending, f.target);
              break;
            }
            if (f.target > item.start && f.target < limit && function_at(f.target) == nullptr)
              pending = std::max(pending, f.target);
            ends = true;
            break;
          case FlowKind::Return:
          case FlowKind::Stop: ends = !in_block; break;
          case FlowKind::IndirectJump: unsure = true; break;
          case FlowKind::Call:
            if (f.has_target && !in_block) {
              const Function* callee = function_at(f.target);
              ends = callee != nullptr && never_returns(callee->name);
            }
            break;
          case FlowKind::Next: break;
        }
        // MIPS branches forward past a function's end only to shared tails
        // in another function, which a frame setup ends as well.
        if (ends && extent_end == 0 && (unsure || f.delay_slot)) probe = f.delay_slot ? 2 : 1;
        if (!ends || unsure || extent_end != 0 || pending >= item.start + item.size) return;
        if (f.delay_slot) end_after = true;
        else active = false;
      });
  release_code(image, ranges);
  return starts;
}

}  // namespace glimra_host
