#include "host/binary/binary_code_targets.h"

#include <algorithm>

#include "host/binary/binary_bytes.h"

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

std::int64_t sign_extend(std::uint64_t value, unsigned bits) {
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  return static_cast<std::int64_t>(((value & ((sign << 1) - 1)) ^ sign) - sign);
}

bool is_mips(CodeMode mode) {
  return mode == CodeMode::Mips32Be || mode == CodeMode::Mips32Le || mode == CodeMode::Mips64Be ||
         mode == CodeMode::Mips64Le;
}
bool is_big_endian(CodeMode mode) { return mode == CodeMode::Mips32Be || mode == CodeMode::Mips64Be; }

// A direct branch: a call, or an unconditional jump, to `target`.
struct Branch {
  bool call = false;
  std::uint64_t target = 0;
  CodeMode mode = CodeMode::X86_64;  // of the target
};

// Reads the direct call or unconditional direct jump that the instruction
// of `size` bytes at `address` is, if it is one.
bool direct_branch(CodeMode mode, unsigned bits, const std::uint8_t* b, std::uint64_t size,
                   std::uint64_t address, Branch& out) {
  out.mode = mode;
  const std::uint64_t mask = bits == 64 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
  switch (mode) {
    case CodeMode::X86_32:
    case CodeMode::X86_64: {
      std::uint64_t p = 0;
      while (p < size && (b[p] == 0xF2 || b[p] == 0x3E || b[p] == 0x2E)) ++p;  // bnd, branch hints
      if (p >= size) return false;
      std::int64_t rel = 0;
      if ((b[p] == 0xE8 || b[p] == 0xE9) && size == p + 5)
        rel = sign_extend(load_uint(b + p + 1, 4, false), 32);
      else if (b[p] == 0xEB && size == p + 2) rel = sign_extend(b[p + 1], 8);
      else return false;
      out.call = b[p] == 0xE8;
      out.target = (address + size + static_cast<std::uint64_t>(rel)) & mask;
      return true;
    }
    case CodeMode::AArch64: {
      if (size != 4) return false;
      const std::uint32_t w = static_cast<std::uint32_t>(load_uint(b, 4, false));
      if ((w & 0x7C000000u) != 0x14000000u) return false;  // B, BL
      out.call = (w & 0x80000000u) != 0;
      out.target = address + static_cast<std::uint64_t>(sign_extend(w & 0x3FFFFFF, 26) * 4);
      return true;
    }
    case CodeMode::Arm: {
      if (size != 4) return false;
      const std::uint32_t w = static_cast<std::uint32_t>(load_uint(b, 4, false));
      const std::uint64_t offset = static_cast<std::uint64_t>(sign_extend(w & 0xFFFFFF, 24) * 4);
      if ((w & 0xFE000000u) == 0xFA000000u) {  // BLX to Thumb
        out.call = true;
        out.target = (address + 8 + offset + ((w >> 23) & 2)) & mask;
        out.mode = CodeMode::Thumb;
        return true;
      }
      if ((w >> 28) == 0xF) return false;
      if ((w & 0x0F000000u) == 0x0B000000u) out.call = true;    // BL, perhaps conditional
      else if ((w & 0xFF000000u) != 0xEA000000u) return false;  // B, always
      out.target = (address + 8 + offset) & mask;
      return true;
    }
    case CodeMode::Thumb: {
      if (size != 4) return false;
      const std::uint32_t hw1 = static_cast<std::uint32_t>(load_uint(b, 2, false));
      const std::uint32_t hw2 = static_cast<std::uint32_t>(load_uint(b + 2, 2, false));
      if ((hw1 & 0xF800) != 0xF000 || (hw2 & 0x8000) == 0) return false;
      const std::uint32_t s = (hw1 >> 10) & 1;
      const std::uint32_t i1 = ~((hw2 >> 13) ^ s) & 1, i2 = ~((hw2 >> 11) ^ s) & 1;
      const std::uint64_t imm = std::uint64_t{s} << 24 | std::uint64_t{i1} << 23 | std::uint64_t{i2} << 22 |
                                std::uint64_t{hw1 & 0x3FF} << 12 | std::uint64_t{hw2 & 0x7FF} << 1;
      const std::uint64_t offset = static_cast<std::uint64_t>(sign_extend(imm, 25));
      switch (hw2 & 0x5000) {
        case 0x5000: out.call = true; break;  // BL
        case 0x4000:                          // BLX to ARM
          if (hw2 & 1) return false;
          out.call = true;
          out.target = (((address + 4) & ~std::uint64_t{3}) + offset) & mask;
          out.mode = CodeMode::Arm;
          return true;
        case 0x1000: break;  // B.W, always
        default: return false;
      }
      out.target = (address + 4 + offset) & mask;
      return true;
    }
    default: {
      if (!is_mips(mode) || size != 4) return false;
      const std::uint32_t w = static_cast<std::uint32_t>(load_uint(b, 4, is_big_endian(mode)));
      const std::uint32_t op = w >> 26;
      if (op == 2 || op == 3) {  // J, JAL: within the 256 MiB region of the delay slot
        out.call = op == 3;
        out.target =
            (((address + 4) & ~std::uint64_t{0x0FFFFFFF}) | std::uint64_t{w & 0x3FFFFFF} << 2) & mask;
        return true;
      }
      // BAL (bgezal $zero) and B (beq $zero, $zero)
      if ((w & 0xFFFF0000u) != 0x04110000u && (w & 0xFFFF0000u) != 0x10000000u) return false;
      out.call = (w & 0xFFFF0000u) == 0x04110000u;
      out.target = (address + 4 + static_cast<std::uint64_t>(sign_extend(w & 0xFFFF, 16) * 4)) & mask;
      return true;
    }
  }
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

std::vector<CodeTarget> pointer_targets(const BinaryImage& image, const std::vector<ImageRange>& ranges) {
  std::vector<CodeTarget> targets;
  const bool arm = image.mode == CodeMode::Arm || image.mode == CodeMode::Thumb;
  const bool x86 = image.mode == CodeMode::X86_32 || image.mode == CodeMode::X86_64;
  for (std::uint64_t pointer : image.code_pointers) {
    CodeTarget t{pointer, image.mode};
    if (arm) {
      t.mode = (pointer & 1) ? CodeMode::Thumb : CodeMode::Arm;
      t.address = pointer & ~std::uint64_t{1};
      if (t.mode == CodeMode::Arm && (t.address & 3) != 0) continue;
    } else if (!x86 && (pointer & 3) != 0) {
      continue;
    }
    if (code_range_at(ranges, t.address) != nullptr) targets.push_back(t);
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
        Branch branch;
        if (!direct_branch(mode, image.bits, bytes, item.size, item.start, branch) || !branch.call) return;
        if (branch.target == item.start + item.size) return;  // reads the program counter
        if (code_range_at(ranges, branch.target) == nullptr) return;
        targets.push_back(CodeTarget{branch.target, branch.mode});
      });
  return at_item_starts(std::move(targets), db);
}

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
        Branch branch;
        if (!direct_branch(mode, image.bits, bytes, item.size, item.start, branch) || branch.call) return;
        const Function& holder = db.functions[f];
        if (branch.target >= holder.start && branch.target < holder.end) return;
        if (code_range_at(ranges, branch.target) == nullptr || starts_function(branch.target) ||
            inside_extent(branch.target))
          return;
        targets.push_back(CodeTarget{branch.target, branch.mode});
      });
  return at_item_starts(std::move(targets), db);
}

}  // namespace glimra_host
