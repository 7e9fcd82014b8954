#include "host/binary/binary_code_targets.h"

#include <algorithm>

#include <string_view>

#include "host/binary/binary_code_flow.h"

namespace glimra_host {
namespace {

// The executable range with file bytes that holds `address`, if any.
const ImageRange* code_range_at(const std::vector<ImageRange>& ranges, std::uint64_t address) {
  auto it = std::upper_bound(ranges.begin(), ranges.end(), address,
                             [](std::uint64_t a, const ImageRange& r) { return a < r.address; });
  if (it == ranges.begin()) return nullptr;
  --it;
  if (!it->executable || address - it->address >= it->file_size) return nullptr;
  return &*it;
}

// Calls `visit(item, bytes, mode)` for each code item of db in order, with
// its bytes in the file and its instruction set.
template <typename Visit>
void for_each_code_item(const BinaryImage& image, const std::vector<ImageRange>& ranges, const ModeMap& modes,
                        const Database& db, Visit visit) {
  std::size_t r = 0, m = 0;
  const bool mixed = !modes.changes.empty();
  CodeMode mode = modes.fallback;
  for (const Item& item : db.items) {
    if (item.kind != ItemKind::Code) continue;
    while (r < ranges.size() && ranges[r].address + ranges[r].size <= item.start) ++r;
    if (r == ranges.size()) break;
    const ImageRange& range = ranges[r];
    if (item.start < range.address || item.start - range.address + item.size > range.file_size) continue;
    if (mixed) {
      while (m < modes.changes.size() && modes.changes[m].address <= item.start)
        mode = modes.changes[m++].mode;
    }
    visit(item, image.file->data() + range.file_offset + (item.start - range.address), mode);
  }
}

// Keeps the targets that a code item starts at: sorted, one per address
// (the first found of one address), the rest dropped.
std::vector<CodeTarget> at_item_starts(std::vector<CodeTarget> targets, const Database& db) {
  std::stable_sort(targets.begin(), targets.end(),
                   [](const CodeTarget& a, const CodeTarget& b) { return a.address < b.address; });
  std::vector<CodeTarget> kept;
  std::size_t i = 0;
  for (const CodeTarget& t : targets) {
    if (!kept.empty() && kept.back().address == t.address) continue;
    while (i < db.items.size() && db.items[i].start < t.address) ++i;
    if (i < db.items.size() && db.items[i].start == t.address && db.items[i].kind == ItemKind::Code)
      kept.push_back(t);
  }
  return kept;
}

}  // namespace

std::vector<CodeTarget> pointer_targets(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                        const std::vector<std::uint64_t>& known) {
  struct Found {
    CodeTarget target;
    std::uint64_t at;
  };
  std::vector<Found> found;
  const bool arm = image.mode == CodeMode::Arm || image.mode == CodeMode::Thumb;
  const bool x86 = image.mode == CodeMode::X86_32 || image.mode == CodeMode::X86_64;
  for (const StoredPointer& pointer : image.code_pointers) {
    CodeTarget t{pointer.value, image.mode};
    if (arm) {
      t.mode = (pointer.value & 1) ? CodeMode::Thumb : CodeMode::Arm;
      t.address = pointer.value & ~std::uint64_t{1};
      if (t.mode == CodeMode::Arm && (t.address & 3) != 0) continue;
    } else if (!x86 && (pointer.value & 3) != 0) {
      continue;
    }
    if (code_range_at(ranges, t.address) != nullptr) found.push_back({t, pointer.at});
  }
  // Pointers stored side by side form a table. A table whose targets all
  // lie after one known start and before the next, none at a start, holds
  // labels inside one function (a computed goto's table), not functions.
  std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.at < b.at; });
  const std::uint64_t width = image.bits / 8;
  auto region = [&](std::uint64_t address) {
    return static_cast<std::size_t>(std::upper_bound(known.begin(), known.end(), address) - known.begin());
  };
  auto is_known = [&](std::uint64_t address) {
    return std::binary_search(known.begin(), known.end(), address);
  };
  std::vector<CodeTarget> targets;
  for (std::size_t i = 0; i < found.size();) {
    std::size_t j = i + 1;
    while (j < found.size() && found[i].at != 0 && found[j].at == found[j - 1].at + width) ++j;
    bool labels = j - i >= 2;
    for (std::size_t k = i; k < j && labels; ++k)
      labels = !is_known(found[k].target.address) &&
               region(found[k].target.address) == region(found[i].target.address);
    for (std::size_t k = i; k < j && !labels; ++k) targets.push_back(found[k].target);
    i = j;
  }
  std::stable_sort(targets.begin(), targets.end(),
                   [](const CodeTarget& a, const CodeTarget& b) { return a.address < b.address; });
  targets.erase(std::unique(targets.begin(), targets.end(),
                            [](const CodeTarget& a, const CodeTarget& b) { return a.address == b.address; }),
                targets.end());
  return targets;
}

std::vector<CodeTarget> call_targets(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                     const ModeMap& modes, const Database& db) {
  std::vector<CodeTarget> targets;
  if (image.raw) return targets;
  for_each_code_item(
      image, ranges, modes, db, [&](const Item& item, const std::uint8_t* bytes, CodeMode mode) {
        const InstructionFlow f = instruction_flow(mode, image.bits, bytes, item.size, item.start);
        if (f.kind != FlowKind::Call || !f.has_target) return;
        // A call to the instruction after it (or after its delay slot) only
        // reads the program counter.
        const std::uint64_t next = item.start + item.size;
        if (f.target == next || (f.delay_slot && f.target == next + 4)) return;
        if (code_range_at(ranges, f.target) == nullptr) return;
        targets.push_back(CodeTarget{f.target, f.target_mode});
      });
  return at_item_starts(std::move(targets), db);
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

std::vector<CodeTarget> tail_call_targets(const BinaryImage& image, const std::vector<ImageRange>& ranges,
                                          const ModeMap& modes, const Database& db,
                                          const std::vector<UnwindFunction>& extents) {
  std::vector<CodeTarget> targets;
  if (image.raw || db.functions.empty()) return targets;
  // The furthest end of the extents that start at or before each one.
  std::vector<std::uint64_t> reach(extents.size());
  for (std::size_t i = 0; i < extents.size(); ++i)
    reach[i] = std::max(extents[i].end, i > 0 ? reach[i - 1] : 0);
  auto inside_extent = [&](std::uint64_t address) {
    auto it = std::upper_bound(extents.begin(), extents.end(), address,
                               [](std::uint64_t a, const UnwindFunction& e) { return a < e.start; });
    if (it == extents.begin()) return false;
    return address < reach[static_cast<std::size_t>(it - extents.begin()) - 1];
  };
  auto starts_function = [&](std::uint64_t address) {
    auto it = std::lower_bound(db.functions.begin(), db.functions.end(), address,
                               [](const Function& f, std::uint64_t a) { return f.start < a; });
    return it != db.functions.end() && it->start == address;
  };
  std::size_t f = 0;
  for_each_code_item(
      image, ranges, modes, db, [&](const Item& item, const std::uint8_t* bytes, CodeMode mode) {
        while (f < db.functions.size() && db.functions[f].end <= item.start) ++f;
        if (f == db.functions.size() || db.functions[f].start > item.start) return;
        const InstructionFlow flow = instruction_flow(mode, image.bits, bytes, item.size, item.start);
        if (flow.kind != FlowKind::Jump || !flow.has_target) return;
        const Function& holder = db.functions[f];
        if (flow.target >= holder.start && flow.target < holder.end) return;
        if (code_range_at(ranges, flow.target) == nullptr || starts_function(flow.target) ||
            inside_extent(flow.target))
          return;
        targets.push_back(CodeTarget{flow.target, flow.target_mode});
      });
  // A jump out of a function into code that the code before it runs into
  // is a jump within one function that a wrong start has cut in two.
  targets = at_item_starts(std::move(targets), db);
  std::vector<CodeTarget> kept;
  for (const CodeTarget& t : targets) {
    const std::size_t index = first_item_at_or_after(db, t.address);
    if (entered_only_by_jumps(image, ranges, modes, db, index)) kept.push_back(t);
  }
  return kept;
}

namespace {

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
                                                   const std::vector<UnwindFunction>& extents) {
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
  bool active = false;        // inside a function's code
  bool unsure = false;        // after a jump through a table: where it ends is unknown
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
  auto is_pad = [&](std::uint64_t address) { return std::binary_search(pads.begin(), pads.end(), address); };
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
      image, ranges, modes, db, [&](const Item& item, const std::uint8_t* bytes, CodeMode mode) {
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
        if (known) {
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
        if (!ends || unsure || extent_end != 0 || pending >= item.start + item.size) return;
        if (f.delay_slot) end_after = true;
        else active = false;
      });
  return starts;
}

}  // namespace glimra_host
