#include "host/binary/binary_database.h"

#include <algorithm>
#include <array>
#include <memory>

#include "host/binary/binary_functions.h"
#include "host/binary/binary_huge_pages.h"
#include "host/binary/binary_progress.h"
#include "host/binary/decoder_instruction.h"

namespace glimra_host {
namespace {

constexpr std::size_t mode_count = static_cast<std::size_t>(CodeMode::Mips64Le) + 1;

// The data directive that names an item of this size.
std::string_view data_text(std::uint64_t size) {
  switch (size) {
    case 2: return "dw";
    case 4: return "dd";
    case 8: return "dq";
    default: return "db";
  }
}

// How many of the `size` bytes at `at` (which starts with a zero) are
// alignment padding rather than code, as binutils' disassembler tells them:
// a run of eight or more zero bytes (in whole words when code follows it
// before `size`), or a run of one or two zero bytes that ends the stretch.
// 0 when the zeros are to be decoded.
std::uint64_t zero_padding(const std::uint8_t* at, std::uint64_t size) {
  std::uint64_t run = 0;
  while (run < size && at[run] == 0) ++run;
  if (run == size) return run >= 8 || run < 3 ? run : 0;
  return run >= 8 ? run & ~std::uint64_t{3} : 0;
}

// Decoders by instruction set, each made when first needed.
class DecoderSet {
 public:
  InstructionDecoder* get(CodeMode mode, std::string& error) {
    auto& slot = decoders_[static_cast<std::size_t>(mode)];
    if (!slot) slot = make_decoder(mode, error);
    return slot.get();
  }

 private:
  std::array<std::unique_ptr<InstructionDecoder>, mode_count> decoders_;
};

// The instruction set (or data) in force at an address: the last change at
// or before it, else the image's default.
struct ModeMap {
  std::vector<ModeChange> changes;  // ascending, one per address
  CodeMode fallback = CodeMode::X86_64;

  ModeChange at(std::uint64_t address) const {
    auto it = std::upper_bound(changes.begin(), changes.end(), address,
                               [](std::uint64_t a, const ModeChange& c) { return a < c.address; });
    if (it == changes.begin()) return ModeChange{address, fallback, false};
    return *(it - 1);
  }
};

// What the operand texts are decoded from, kept alive by the database.
struct OperandSource {
  std::shared_ptr<const std::vector<std::uint8_t>> file;
  std::vector<ImageRange> code_ranges;   // executable ranges with bytes, ascending
  std::vector<std::uint64_t> item_starts;  // by item index
  ModeMap modes;
  DecoderSet decoders;

  std::vector<std::string> operands(std::size_t index) {
    if (index >= item_starts.size()) return {};
    const std::uint64_t start = item_starts[index];
    auto it = std::upper_bound(code_ranges.begin(), code_ranges.end(), start,
                               [](std::uint64_t a, const ImageRange& r) { return a < r.address; });
    if (it == code_ranges.begin()) return {};
    const ImageRange& range = *(it - 1);
    const std::uint64_t offset = start - range.address;
    if (offset >= range.file_size) return {};
    std::string error;
    InstructionDecoder* decoder = decoders.get(modes.at(start).mode, error);
    if (decoder == nullptr) return {};
    return decoder->operands(file->data() + range.file_offset + offset,
                             range.file_size - offset, start);
  }
};

ModeMap make_mode_map(const BinaryImage& image) {
  ModeMap map;
  map.fallback = image.mode;
  map.changes = image.mode_changes;
  std::stable_sort(map.changes.begin(), map.changes.end(),
                   [](const ModeChange& a, const ModeChange& b) { return a.address < b.address; });
  // At one address the last change read wins.
  std::vector<ModeChange> unique;
  for (const ModeChange& c : map.changes) {
    if (!unique.empty() && unique.back().address == c.address) unique.back() = c;
    else unique.push_back(c);
  }
  map.changes = std::move(unique);
  return map;
}

class Sweep {
 public:
  Sweep(const BinaryImage& image, const ModeMap& modes, const std::vector<std::uint64_t>& syncs,
        DatabaseBuilder& builder, LoadProgress& progress, DecoderSet& decoders)
      : image_(image), modes_(modes), syncs_(syncs), builder_(builder), progress_(progress),
        decoders_(decoders) {}

  // Decodes the bytes of one executable range. A decode never runs over a
  // function start or a change of instruction set: the sweep starts anew
  // there, as a disassembler does at a symbol.
  bool run(const ImageRange& range, std::string& error) {
    // A range without bytes in the file has nothing to decode; its offset may
    // be anything.
    if (range.file_size == 0) return true;
    const std::uint8_t* base = image_.file->data() + range.file_offset;
    const std::uint64_t bytes_end = range.address + range.file_size;
    std::uint64_t pos = range.address;
    auto sync = std::upper_bound(syncs_.begin(), syncs_.end(), pos);
    auto change = std::upper_bound(modes_.changes.begin(), modes_.changes.end(), pos,
                                   [](std::uint64_t a, const ModeChange& c) { return a < c.address; });
    while (pos < bytes_end) {
      while (sync != syncs_.end() && *sync <= pos) ++sync;
      while (change != modes_.changes.end() && change->address <= pos) ++change;
      std::uint64_t limit = bytes_end;
      if (sync != syncs_.end()) limit = std::min(limit, *sync);
      if (change != modes_.changes.end()) limit = std::min(limit, change->address);
      const ModeChange state = modes_.at(pos);
      if (state.data) {
        // Literal pools inside code: words where aligned, else bytes.
        while (pos < limit) {
          std::uint64_t size = (pos % 4 == 0 && limit - pos >= 4) ? 4 : 1;
          builder_.add_data(pos, size, data_text(size));
          pos += size;
        }
        continue;
      }
      InstructionDecoder* decoder = decoders_.get(state.mode, error);
      if (decoder == nullptr) return false;
      std::string_view mnemonic;
      bool delay_slot = false;
      while (pos < limit) {
        const std::uint8_t* at = base + (pos - range.address);
        if (*at == 0 && !delay_slot) {
          std::uint64_t padding = zero_padding(at, limit - pos);
          if (padding > 0) {
            builder_.add_data(pos, padding, "align");
            pos += padding;
            continue;
          }
        }
        std::size_t length = decoder->decode(at, limit - pos, pos, mnemonic);
        if (length == 0) {
          builder_.add_data(pos, 1, "db");
          pos += 1;
          delay_slot = false;
        } else {
          builder_.add_code_lazy(pos, length, mnemonic);
          pos += length;
          delay_slot = decoder->delay_slot_follows();
        }
        if ((++count_ & 0xFFFF) == 0) progress_.update(done_ + (pos - range.address));
      }
    }
    done_ += range.file_size;
    return true;
  }

 private:
  const BinaryImage& image_;
  const ModeMap& modes_;
  const std::vector<std::uint64_t>& syncs_;
  DatabaseBuilder& builder_;
  LoadProgress& progress_;
  DecoderSet& decoders_;
  std::uint64_t count_ = 0;
  std::uint64_t done_ = 0;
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
    builder.add_data(symbol.address, size, data_text(size));
    covered = symbol.address + size;
  }
}

}  // namespace

bool build_binary_database(BinaryImage image, const std::string& label, bool show_progress,
                           Database& db, std::string& error) {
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
              " bytes at file offset " + std::to_string(range.file_offset) +
              ", past the end of the file (" + std::to_string(file_size) + " bytes)";
      return false;
    }
  }
  db = Database{};
  db.bits = image.bits;
  db.low = image.ranges.front().address;
  db.end = image.ranges.back().address + image.ranges.back().size;
  db.entry = image.entry;
  db.functions = resolve_functions(image, image.ranges);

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
  // About one instruction per four bytes of code on every instruction set here.
  db.items.reserve(code_bytes / 4 + objects.size() + 16);
  prefer_huge_pages(db.items.data(), db.items.capacity() * sizeof(Item));
  DecoderSet decoders;
  Sweep sweep(image, source->modes, syncs, builder, progress, decoders);
  for (const ImageRange& range : image.ranges) {
    if (range.executable) {
      if (!sweep.run(range, error)) return false;
    } else {
      add_objects(range, objects, builder);
    }
  }

  source->item_starts.reserve(db.items.size());
  prefer_huge_pages(source->item_starts.data(), db.items.size() * sizeof(std::uint64_t));
  for (const Item& item : db.items) source->item_starts.push_back(item.start);
  db.lazy_operands = [source](std::size_t index) { return source->operands(index); };
  return true;
}

}  // namespace glimra_host
