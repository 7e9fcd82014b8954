/*
 * Recovers symbols, code pointers and function starts from what the loader uses, the dynamic
 * segment and the exception frame header, without section headers. Tables are found by virtual
 * address through the image's ranges, so its file and ranges must be filled in before the call.
 * The dynamic tags are gathered first, since they may come in any order, and then drive the
 * symbol, initializer array and relocation passes. The frame header is handled last and on its
 * own, so its early returns skip nothing else. Results are appended, and a table that cannot be
 * read adds nothing more.
 */
#include "host/binary/elf_dynamic.h"

#include <elf.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/binary/binary_bytes.h"
#include "host/binary/binary_eh_frame.h"

namespace glimra_host {
namespace {

// Reads the file by virtual address. It keeps a reference to the image, which must outlive it.
class SegmentMemory {
 public:
  SegmentMemory(const BinaryImage& image, bool big_endian) : image_(image), big_(big_endian) {}

  // How many bytes from `address` on the file holds, and where.
  std::uint64_t available(std::uint64_t address, const std::uint8_t*& at) const {
    for (const ImageRange& range : image_.ranges) {
      // Subtracting first avoids the overflow that range.address + file_size could have. Addresses
      // past file_size, such as zero-filled data, count as absent.
      if (address < range.address || address - range.address >= range.file_size) continue;
      at = image_.file->data() + range.file_offset + (address - range.address);
      return range.file_size - (address - range.address);
    }
    return 0;
  }
  bool word(std::uint64_t address, unsigned width, std::uint64_t& value) const {
    const std::uint8_t* at = nullptr;
    // An unmapped address yields 0 bytes and so fails here too. `value` is then left alone, which
    // lets callers preset it to 0.
    if (available(address, at) < width) return false;
    value = load_uint(at, width, big_);
    return true;
  }

 private:
  const BinaryImage& image_;
  bool big_;
};

// The number of symbols a GNU hash table covers: one past the last index
// its chains reach.
std::uint64_t gnu_hash_symbols(const SegmentMemory& memory, std::uint64_t table, bool is64) {
  std::uint64_t buckets = 0, first = 0, bloom = 0;
  if (!memory.word(table, 4, buckets) || !memory.word(table + 4, 4, first) ||
      !memory.word(table + 8, 4, bloom))
    return 0;
  // Four header words, then the bloom filter in address-sized words, then the buckets: with 2
  // bloom words in a 64-bit file, the buckets start at table + 32.
  const std::uint64_t bucket_at = table + 16 + bloom * (is64 ? 8 : 4);
  const std::uint8_t* at = nullptr;
  // Dividing rather than multiplying keeps a corrupt count from overflowing, and the check bounds
  // the loop below to words that are in the file.
  if (buckets == 0 || memory.available(bucket_at, at) / 4 < buckets) return 0;
  std::uint64_t last = 0;
  for (std::uint64_t b = 0; b < buckets; ++b) {
    std::uint64_t index = 0;
    memory.word(bucket_at + b * 4, 4, index);
    last = std::max(last, index);
  }
  // No bucket leads to a hashed symbol, so just the unhashed ones below `first` are known.
  if (last < first) return first;
  const std::uint64_t chain_at = bucket_at + buckets * 4;
  // Chain words exist from symbol `first` on, and a set low bit ends a chain. The chain that
  // starts highest also ends highest: with first 5 and last 9, an odd word at chain position 4
  // gives 10 symbols.
  for (std::uint64_t index = last;; ++index) {
    std::uint64_t hash = 0;
    if (!memory.word(chain_at + (index - first) * 4, 4, hash)) return index;
    if (hash & 1) return index + 1;
  }
}

}  // namespace

void read_dynamic_tables(const ElfLayout& layout, BinaryImage& image) {
  const SegmentMemory memory(image, layout.big_endian);
  const unsigned width = layout.is64 ? 8 : 4;
  if (layout.dynamic != 0) {
    std::uint64_t tag_value[64] = {};  // the tags below DT_ENCODING and a few others, by tag
    bool has[64] = {};
    std::uint64_t gnu_hash = 0;
    const std::uint64_t entries = layout.dynamic_size / (2 * width);
    for (std::uint64_t k = 0; k < entries; ++k) {
      std::uint64_t tag = 0, value = 0;
      if (!memory.word(layout.dynamic + k * 2 * width, width, tag) ||
          !memory.word(layout.dynamic + k * 2 * width + width, width, value) || tag == DT_NULL)
        break;
      // The bound protects both arrays; where a tag repeats, the last value wins.
      if (tag < 64) {
        tag_value[tag] = value;
        has[tag] = true;
      } else if (tag == DT_GNU_HASH) {
        gnu_hash = value;
      }
    }
    // Symbols: the count from a hash table, the entries bounded by the file.
    const std::uint64_t symbol_size = layout.is64 ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym);
    std::uint64_t symbols = 0;
    // The second word of a DT_HASH table is its chain count, which equals the number of symbols,
    // so this table is preferred to walking GNU chains.
    if (has[DT_HASH]) memory.word(tag_value[DT_HASH] + 4, 4, symbols);
    else if (gnu_hash != 0) symbols = gnu_hash_symbols(memory, gnu_hash, layout.is64);
    const std::uint8_t* strings = nullptr;
    std::uint64_t string_bytes = has[DT_STRTAB] ? memory.available(tag_value[DT_STRTAB], strings) : 0;
    if (has[DT_STRSZ]) string_bytes = std::min(string_bytes, tag_value[DT_STRSZ]);
    const std::uint8_t* table = nullptr;
    if (has[DT_SYMTAB])
      symbols = std::min(symbols, memory.available(tag_value[DT_SYMTAB], table) / symbol_size);
    // Entry 0 is the reserved null symbol. Without a readable DT_SYMTAB `table` stays null and the
    // loop does not run.
    for (std::uint64_t i = 1; table != nullptr && i < symbols; ++i) {
      ByteCursor c(table + i * symbol_size, symbol_size, layout.big_endian);
      std::uint64_t name = 0, value = 0, size = 0;
      std::uint8_t info = 0;
      std::uint16_t section = 0;
      // The two classes order the fields differently: 64-bit entries put info and section before
      // the value, 32-bit ones after the size.
      if (layout.is64) {
        name = c.u32();
        info = c.u8();
        c.u8();
        section = c.u16();
        value = c.u64();
        size = c.u64();
      } else {
        name = c.u32();
        value = c.u32();
        size = c.u32();
        info = c.u8();
        c.u8();
        section = c.u16();
      }
      const unsigned type = info & 0xF, binding = info >> 4;
      // Undefined symbols are imports and absolute ones are not places in the image.
      if (section == SHN_UNDEF || section == SHN_ABS) continue;
      if (type != STT_FUNC && type != STT_GNU_IFUNC && type != STT_OBJECT) continue;
      ImageSymbol symbol;
      symbol.kind = type == STT_OBJECT ? SymbolKind::Object : SymbolKind::Function;
      symbol.address = value;
      // Bit 0 of an ARM function symbol selects the instruction set and is not part of the
      // address: 0x8001 records Thumb code at 0x8000.
      if (layout.machine == EM_ARM && symbol.kind == SymbolKind::Function) {
        ModeChange change;
        change.address = value & ~std::uint64_t{1};
        change.mode = (value & 1) ? CodeMode::Thumb : CodeMode::Arm;
        image.mode_changes.push_back(change);
        symbol.address &= ~std::uint64_t{1};
      }
      symbol.size = size;
      // A name offset outside the table leaves the name empty, and an unterminated name stops at
      // the table's end.
      if (name < string_bytes) {
        const std::uint8_t* end = std::find(strings + name, strings + string_bytes, 0);
        symbol.name.assign(reinterpret_cast<const char*>(strings + name), end - (strings + name));
      }
      symbol.binding_rank = binding == STB_GLOBAL ? 0 : binding == STB_WEAK ? 1 : 2;
      image.symbols.push_back(std::move(symbol));
    }
    // The second member is the address of the word holding the pointer; these tags hold the
    // address directly, hence 0.
    if (has[DT_INIT]) image.code_pointers.push_back({tag_value[DT_INIT], 0});
    if (has[DT_FINI]) image.code_pointers.push_back({tag_value[DT_FINI], 0});
    auto array = [&](unsigned tag, unsigned size_tag) {
      if (!has[tag] || !has[size_tag]) return;
      // Stops before a partial last word, and after 16 MiB should the size be corrupt.
      for (std::uint64_t at = 0; at + width <= tag_value[size_tag] && at < (std::uint64_t{1} << 24);
           at += width) {
        std::uint64_t value = 0;
        if (!memory.word(tag_value[tag] + at, width, value)) break;
        image.code_pointers.push_back({value, tag_value[tag] + at});
      }
    };
    array(DT_INIT_ARRAY, DT_INIT_ARRAYSZ);
    array(DT_FINI_ARRAY, DT_FINI_ARRAYSZ);
    array(DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ);
    // Where the arrays' words are filled in by RELA relocations (x86-64,
    // AArch64), the addends give them; only those relocations are read.
    auto in_array = [&](std::uint64_t address) {
      for (const auto& [tag, size_tag] :
           {std::pair{DT_INIT_ARRAY, DT_INIT_ARRAYSZ}, std::pair{DT_FINI_ARRAY, DT_FINI_ARRAYSZ},
            std::pair{DT_PREINIT_ARRAY, DT_PREINIT_ARRAYSZ}})
        if (has[tag] && has[size_tag] && address >= tag_value[tag] &&
            address - tag_value[tag] < tag_value[size_tag])
          return true;
      return false;
    };
    if (has[DT_RELA] && has[DT_RELASZ] && !(layout.machine == EM_MIPS && layout.is64)) {
      // An entry is offset, info and addend, each one word wide.
      const std::uint64_t entry = 3 * width;
      for (std::uint64_t k = 0; k + entry <= tag_value[DT_RELASZ] && k < (std::uint64_t{1} << 30);
           k += entry) {
        std::uint64_t offset = 0, addend = 0;
        if (!memory.word(tag_value[DT_RELA] + k, width, offset) ||
            !memory.word(tag_value[DT_RELA] + k + 2 * width, width, addend))
          break;
        // The slot may already be listed with the word found in the file; this adds a second entry
        // for it with the addend.
        if (in_array(offset)) image.code_pointers.push_back({addend, offset});
      }
    }
  }

  if (layout.eh_frame_hdr != 0) {
    // version 1, the encodings of the frame pointer, the count and the
    // table; the table sorted by start, each start and its FDE as 4-byte
    // offsets from the header (DW_EH_PE_datarel | sdata4) in every file
    // the GNU linkers write.
    const std::uint8_t* hdr = nullptr;
    const std::uint64_t bytes =
        std::min(memory.available(layout.eh_frame_hdr, hdr), layout.eh_frame_hdr_size);
    // Twelve bytes cover the four leading bytes, a 4-byte frame pointer and a 4-byte count.
    if (bytes < 12 || hdr[0] != 1 || hdr[3] != 0x3B) return;
    ByteCursor c(hdr, bytes, layout.big_endian);
    c.seek(4);
    const std::uint64_t mask = layout.is64 ? ~std::uint64_t{0} : 0xFFFFFFFFu;
    if (hdr[1] == 0x1B) {
      // The frame section itself, pc-relative: its entries give the ends
      // too, and it ends with a zero terminator that the linker adds.
      const std::int64_t offset = static_cast<std::int32_t>(c.u32());
      EhFrameSection frames;
      // The pointer is relative to its own place, 4 bytes into the header: a header at 0x2000 with
      // offset 0x3C gives 0x2040.
      frames.address = (layout.eh_frame_hdr + 4 + static_cast<std::uint64_t>(offset)) & mask;
      // The header does not tell the section's size, so the window runs to the end of the range's
      // file bytes.
      frames.size = memory.available(frames.address, frames.data);
      frames.address_bytes = width;
      frames.big_endian = layout.big_endian;
      frames.file_offset =
          frames.data != nullptr ? static_cast<std::uint64_t>(frames.data - image.file->data()) : 0;
      std::vector<UnwindFunction> found;
      std::string ignored;
      // On failure or an empty result control falls through to the search table, with the cursor
      // already at the count.
      if (frames.size > 0 && read_eh_frame(frames, found, ignored) && !found.empty()) {
        image.unwind_functions.insert(image.unwind_functions.end(), found.begin(), found.end());
        return;
      }
    } else if (hdr[1] == 0x03 || hdr[1] == 0x0B) {
      // Skips the pointer to reach the count; with 0xFF the field is absent and nothing is
      // skipped.
      c.u32();
    } else if (hdr[1] != 0xFF) {
      return;
    }
    std::uint64_t count = 0;
    if (hdr[2] == 0x03 || hdr[2] == 0x0B) count = c.u32();
    else if (hdr[2] == 0x04 || hdr[2] == 0x0C) count = c.u64();
    else return;
    // Table entries take 8 bytes, so a corrupt count cannot outrun the header.
    count = std::min<std::uint64_t>(count, c.remaining() / 8);
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::int64_t start = static_cast<std::int32_t>(c.u32());
      c.u32();
      const std::uint64_t address = (layout.eh_frame_hdr + static_cast<std::uint64_t>(start)) & mask;
      // The table gives no sizes, so the end equals the start.
      image.unwind_functions.push_back({address, address});
    }
  }
}

}  // namespace glimra_host
