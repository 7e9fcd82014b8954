#include "host/binary/binary_database.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "host/binary/binary_code_targets.h"
#include "host/binary/binary_functions.h"
#include "host/binary/binary_huge_pages.h"
#include "host/binary/binary_progress.h"
#include "host/binary/data_directive.h"
#include "host/binary/heap_release.h"

namespace glimra_host {
namespace {

// What the operand texts are decoded from, kept alive by the database.
struct OperandSource {
  std::shared_ptr<const FileBytes> file;
  std::vector<ImageRange> code_ranges;  // executable ranges with bytes, ascending
  ModeMap modes;
  DecoderSet decoders;

  void operands(std::uint64_t start, std::uint64_t size, std::vector<std::string>& out) {
    auto it = std::upper_bound(code_ranges.begin(), code_ranges.end(), start,
                               [](std::uint64_t a, const ImageRange& r) { return a < r.address; });
    out.clear();
    if (it == code_ranges.begin()) return;
    const ImageRange& range = *(it - 1);
    const std::uint64_t offset = start - range.address;
    if (offset >= range.file_size) return;
    const CodeMode mode = modes.at(start).mode;
    std::string error;
    InstructionDecoder* decoder = decoders.get(mode, error);
    if (decoder == nullptr) return;
    release_passed_bytes(range.file_offset + offset);
    const std::uint8_t* bytes = file->data() + range.file_offset + offset;
    const std::uint64_t available = range.file_size - offset;
    // Looked up by the item's size, kept by the length the decoder read:
    // x86 decodes from the front, so whole instructions are never a prefix
    // of one another, and a key only ever finds its own instruction.
    if (const std::string_view key = memo_key(mode, bytes, std::min(size, available)); !key.empty()) {
      if (auto found = memo.find(key); found != memo.end()) {
        out = found->second;
        return;
      }
    }
    const std::size_t length = decoder->operands(bytes, available, start, out);
    const std::string_view key = memo_key(mode, bytes, length);
    if (key.empty()) return;
    if (memo.size() >= memo_limit) memo.clear();
    memo.emplace(std::string(key), out);
  }

  // Operand texts by instruction set and instruction bytes, for the
  // instructions whose texts do not depend on where they lie. Commands ask
  // for the operands of many instructions with the same bytes (every
  // `xor eax, eax` of a program), and decoding and printing each anew cost
  // more than all the rest of such a command.
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const noexcept { return std::hash<std::string_view>{}(key); }
  };
  static constexpr std::size_t memo_limit = std::size_t{1} << 15;
  static constexpr std::size_t longest_key = 16;
  std::unordered_map<std::string, std::vector<std::string>, KeyHash, std::equal_to<>> memo;
  char key_buffer[longest_key + 1] = {};

  // The memo's key for these bytes: the instruction set, then the bytes;
  // empty for longer instructions, which are not kept.
  std::string_view memo_key(CodeMode mode, const std::uint8_t* bytes, std::uint64_t size) {
    if (size == 0 || size > longest_key) return {};
    key_buffer[0] = static_cast<char>(mode);
    std::memcpy(key_buffer + 1, bytes, size);
    return std::string_view(key_buffer, size + 1);
  }

  // Commands ask for operands in address order (the highlight scan's
  // operand check, the views), so the file's code pages would come back one
  // by one until the whole code is resident again. The block last decoded
  // from is given back when a decode moves to another block, which keeps a
  // command's peak memory at the load's. Blocks are large (at most two are
  // held, 8 MiB): giving pages back and faulting them in again costs tens
  // of microseconds a time on some virtual machines, and a command that
  // checks the operands of every xor moved to a new 64 KiB block at almost
  // every hit.
  static constexpr std::uint64_t block_bytes = 4 * 1024 * 1024;
  std::uint64_t held_block = ~std::uint64_t{0};
  void release_passed_bytes(std::uint64_t file_offset) {
    const std::uint64_t block = file_offset / block_bytes;
    if (block == held_block) return;
    if (held_block != ~std::uint64_t{0}) {
      // An instruction may reach into the block after its own; that one is
      // kept when it is the block now decoded from.
      const std::uint64_t blocks = block == held_block + 1 ? 1 : 2;
      file->release(held_block * block_bytes, blocks * block_bytes);
    }
    held_block = block;
  }
};

// Data items for the object symbols inside one non-executable range; a
// symbol that overlaps the one before it is passed over.
void add_objects(const ImageRange& range, const std::vector<const ImageSymbol*>& objects,
                 DatabaseBuilder& builder) {
  const std::uint64_t range_end = range.address + range.size;
  auto it = std::lower_bound(objects.begin(), objects.end(), range.address,
                             [](const ImageSymbol* s, std::uint64_t a) { return s->address < a; });
  std::uint64_t covered = range.address;
  for (; it != objects.end() && (*it)->address < range_end; ++it) {
    const ImageSymbol& symbol = **it;
    if (symbol.address < covered) continue;
    std::uint64_t size = std::min(symbol.size, range_end - symbol.address);
    builder.add_data(symbol.address, size, data_directive(size));
    covered = symbol.address + size;
  }
}

std::vector<std::uint64_t> function_starts(const std::vector<Function>& functions) {
  std::vector<std::uint64_t> starts;
  starts.reserve(functions.size());
  for (const Function& f : functions) starts.push_back(f.start);
  return starts;
}

// Joins two ascending lists of addresses, each address once.
std::vector<std::uint64_t> joined(const std::vector<std::uint64_t>& a, const std::vector<CodeTarget>& b) {
  std::vector<std::uint64_t> out;
  out.reserve(a.size() + b.size());
  std::size_t i = 0;
  for (const CodeTarget& t : b) {
    while (i < a.size() && a[i] < t.address) out.push_back(a[i++]);
    if (i < a.size() && a[i] == t.address) continue;
    out.push_back(t.address);
  }
  out.insert(out.end(), a.begin() + static_cast<std::ptrdiff_t>(i), a.end());
  return out;
}

// Adds the functions that control flow in the swept code shows: direct
// call targets first (and, for fixed-width code, the code pointers, judged
// against the functions so far), then the tail calls that leave the
// functions so found, then, for fixed-width code, the code after the ends
// of those functions. Each step keeps the starts before it; a start that is
// not the start of an instruction item is no function start. The starts
// found are added to the function list once for the calls and tail calls
// together. `branches`: the direct branches the sweep recorded.
void add_discovered_functions(const BinaryImage& image, const ModeMap& modes,
                              const std::vector<UnwindFunction>& extents, DirectBranches branches,
                              unsigned threads, Database& db) {
  const std::vector<CodeTarget> calls = call_targets(branches, image.ranges, modes, db, threads);
  std::vector<std::uint64_t> starts = joined(function_starts(db.functions), calls);
  std::vector<std::uint64_t> found = joined({}, calls);
  std::vector<std::uint64_t> labels;  // targets of tables of labels inside one function
  if (image.mode != CodeMode::X86_32 && image.mode != CodeMode::X86_64) {
    const std::vector<CodeTarget> pointers = pointer_targets(image, image.ranges, starts, &labels, threads);
    starts = joined(starts, pointers);
    found = joined(found, pointers);
  }
  const std::vector<CodeTarget> tails =
      tail_call_targets(branches, image, image.ranges, modes, db, starts, threads);
  found = joined(found, tails);
  branches = DirectBranches{};  // before the functions grow
  std::vector<std::uint64_t>().swap(starts);
  // The load's memory peaks as the function list grows: what the sweep and
  // the steps since freed goes back to the system first.
  release_free_heap();
  db.functions = add_function_starts(image, image.ranges, std::move(db.functions), found, threads);
  const std::vector<CodeTarget> after_ends =
      starts_after_function_ends(image, image.ranges, modes, db, extents, labels);
  if (!after_ends.empty())
    db.functions =
        add_function_starts(image, image.ranges, std::move(db.functions), joined({}, after_ends), threads);
}

}  // namespace

bool build_binary_database(BinaryImage image, const std::string& label, bool show_progress, Database& db,
                           std::string& error, const SweepSettings& sweep) {
  normalise_ranges(image.ranges);
  if (image.ranges.empty()) {
    error = "no allocated section or loadable segment: nothing to load";
    return false;
  }
  // The readers check every range against the file; this keeps the sweep
  // safe should one of them ever miss a case.
  const std::uint64_t file_size = image.file ? image.file->size() : 0;
  for (const ImageRange& range : image.ranges) {
    if (range.file_size > 0 &&
        (range.file_offset > file_size || range.file_size > file_size - range.file_offset)) {
      error = "range " + range.name + " claims " + std::to_string(range.file_size) +
              " bytes at file offset " + std::to_string(range.file_offset) + ", past the end of the file (" +
              std::to_string(file_size) + " bytes)";
      return false;
    }
  }
  db = Database{};
  db.bits = image.bits;
  db.low = image.ranges.front().address;
  db.end = image.ranges.back().address + image.ranges.back().size;
  db.entry = image.entry;
  db.functions = resolve_functions(image, image.ranges);
  // On x86 the code pointers the file stores are function starts before any
  // decoding, so that the sweep starts anew at them as it does at a symbol.
  // Fixed-width code needs no such help, and its pointers are judged
  // against the functions its calls show.
  std::vector<std::uint64_t> discovered;
  if (image.mode == CodeMode::X86_32 || image.mode == CodeMode::X86_64) {
    for (const CodeTarget& t :
         pointer_targets(image, image.ranges, function_starts(db.functions), nullptr, sweep.threads))
      discovered.push_back(t.address);
    db.functions =
        add_function_starts(image, image.ranges, std::move(db.functions), discovered, sweep.threads);
    // Read once on x86; a large program stores millions.
    std::vector<StoredPointer>().swap(image.code_pointers);
  }

  std::vector<std::uint64_t> syncs;
  syncs.reserve(db.functions.size());
  for (const Function& f : db.functions) syncs.push_back(f.start);

  std::vector<const ImageSymbol*> objects;
  for (const ImageSymbol& symbol : image.symbols)
    if (symbol.kind == SymbolKind::Object && symbol.size > 0) objects.push_back(&symbol);
  std::stable_sort(objects.begin(), objects.end(), [](const ImageSymbol* a, const ImageSymbol* b) {
    if (a->address != b->address) return a->address < b->address;
    return a->size > b->size;
  });

  auto source = std::make_shared<OperandSource>();
  source->file = image.file;
  source->modes = make_mode_map(image);
  std::uint64_t code_bytes = 0;
  for (const ImageRange& range : image.ranges) {
    if (range.executable && range.file_size > 0) {
      source->code_ranges.push_back(range);
      code_bytes += range.file_size;
    }
  }

  LoadProgress progress(show_progress, label, code_bytes);
  DatabaseBuilder builder(db);
  // Room for an item every two bytes of code, more than any instruction set
  // here needs (x86 code averages about four bytes an item), so that the
  // table is never copied while it grows: pages of the room left unused are
  // never touched and take no memory.
  db.items.reserve(code_bytes / 2 + objects.size() + 16);
  prefer_huge_pages(db.items.data(), db.items.capacity() * sizeof(Item));
  auto other_range = [&](const ImageRange& range) { add_objects(range, objects, builder); };
  // The direct branches are read as the sweep decodes, rather than in a
  // pass over the items and the code after it: in a large program that
  // pass read a gigabyte of items and the whole code once more.
  const std::vector<UnwindFunction> extents = known_extents(image, image.ranges);
  // What finding the code pointers freed goes back first: the sweep's own
  // memory then peaks from a lower level.
  release_free_heap();
  BranchRecorder branches(image, image.ranges, source->modes, db, extents);
  if (!sweep_ranges(image, source->modes, syncs, sweep, other_range, builder, db, progress, error, &branches))
    return false;
  add_discovered_functions(image, source->modes, extents, branches.take(), sweep.threads, db);

  db.lazy_operands = [source](std::uint64_t start, std::uint64_t size, std::vector<std::string>& out) {
    source->operands(start, size, out);
  };
  return true;
}

}  // namespace glimra_host
