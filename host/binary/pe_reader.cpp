/*
 * Turns a 32- or 64-bit x86 PE file into the ranges, symbols, unwind functions and code pointers
 * of a BinaryImage. Headers come first, then the COFF string table, the sections, the symbols and
 * the unwind tables; each step relies on what the earlier ones stored, so their order matters. A
 * failure in one of those steps refuses the file with an error text, while exports, import thunks
 * and base relocations are read last and simply stop at what they cannot follow. Tables found
 * through a relative address are mapped to file offsets by way of the section list, and results
 * are recorded as absolute addresses, the image base added.
 */
#include "host/binary/pe_reader.h"

#include <algorithm>
#include <cstring>

#include "host/binary/binary_bytes.h"
#include "host/binary/binary_eh_frame.h"

namespace glimra_host {
namespace {

constexpr std::uint16_t machine_i386 = 0x14C;
constexpr std::uint16_t machine_amd64 = 0x8664;
constexpr std::uint16_t magic_pe32 = 0x10B;
constexpr std::uint16_t magic_pe32_plus = 0x20B;
constexpr std::uint32_t scn_code = 0x20;
constexpr std::uint32_t scn_discardable = 0x02000000;
constexpr std::uint32_t scn_execute = 0x20000000;
constexpr std::uint64_t section_header_size = 40;
constexpr std::uint64_t symbol_size = 18;
// These four are indexes into the optional header's data directories. A file may list fewer, so
// each reader compares its index with the size of directories_ first.
constexpr unsigned export_directory = 0;
constexpr unsigned import_directory = 1;
constexpr unsigned exception_directory = 3;
constexpr unsigned base_relocation_directory = 5;

// One section header's fields, with virtual_address relative to the image base and raw_offset
// counted from the start of the file. header_at is kept for error messages.
struct PeSection {
  std::string name;
  std::uint32_t virtual_size = 0;
  std::uint32_t virtual_address = 0;
  std::uint32_t raw_size = 0;
  std::uint32_t raw_offset = 0;
  std::uint32_t characteristics = 0;
  std::uint64_t header_at = 0;

  // A zero virtual size falls back on the raw size, so such a section still takes up memory. The
  // file part is the smaller of the two sizes: with virtual size 0x1234 and raw size 0x1400 it is
  // 0x1234, leaving out the padding, and with 0x3000 and 0x200 it is 0x200, the rest of memory
  // having no bytes in the file.
  std::uint32_t memory_size() const { return virtual_size != 0 ? virtual_size : raw_size; }
  // A section without raw data (PointerToRawData 0) has no bytes in the file,
  // whatever SizeOfRawData says.
  std::uint32_t file_bytes() const { return raw_offset == 0 ? 0 : std::min(raw_size, memory_size()); }
  // Either flag is enough: a section marked as code but not as executable counts too.
  bool executable() const { return (characteristics & (scn_code | scn_execute)) != 0; }
};

// A view into the file's bytes, which it does not own. Without a table data stays null and every
// lookup fails.
struct StringTable {
  const std::uint8_t* data = nullptr;
  std::uint64_t size = 0;

  // The NUL-terminated string at `offset`, or nothing when it does not lie
  // inside the table.
  bool get(std::uint64_t offset, std::string& out) const {
    // Offsets count from the table's start, whose first four bytes hold its size, so the first
    // string lies at offset 4 and anything lower is refused.
    if (data == nullptr || offset < 4 || offset >= size) return false;
    const void* nul = std::memchr(data + offset, 0, size - offset);
    // A last string without a terminator ends where the table does.
    std::uint64_t end = nul ? static_cast<const std::uint8_t*>(nul) - data : size;
    out.assign(reinterpret_cast<const char*>(data + offset), end - offset);
    return true;
  }
};

// The field is eight bytes wide, and a name that fills it has no terminator, so the length is
// bounded before the string is built.
std::string short_name(const std::uint8_t* bytes) {
  std::size_t length = 0;
  while (length < 8 && bytes[length] != 0) ++length;
  return std::string(reinterpret_cast<const char*>(bytes), length);
}

std::string size_text(std::uint64_t size) { return hex(size) + " bytes"; }

// Reads one image, once. It keeps references to the image, its file bytes and the error text, and
// strings_ points into those bytes, so all of them must outlive the reader.
class PeReader {
 public:
  // image.file is dereferenced here, so it must be set before a reader is made.
  PeReader(BinaryImage& image, std::string& error) : image_(image), file_(*image.file), error_(error) {}

  bool read() {
    // The chain stops at the first failure. Sections need the string table for long names, symbols
    // are placed by section, and .pdata is located through the sections. What earlier steps
    // appended to the image stays there after a failure, so a caller must go by the result.
    if (!(read_headers() && read_string_table() && read_sections() && read_symbols() && read_pdata() &&
          read_eh_frame_section()))
      return false;
    // Exports and imports only add names and starts: an odd table is passed over.
    read_exports();
    read_import_thunks();
    read_base_relocations();
    return true;
  }

 private:
  bool fail(const std::string& message) {
    error_ = message;
    return false;
  }
  // The length is compared with what is left after the offset, not added to it, so a huge value
  // cannot wrap round. In a file of 0x1000 bytes, offset 0xFF0 leaves 0x10: length 0x10 fits, 0x20
  // does not. Length 0 fits even at the very end.
  bool fits(std::uint64_t offset, std::uint64_t length) const {
    return offset <= file_.size() && length <= file_.size() - offset;
  }

  bool read_headers() {
    if (file_.size() < 64)
      return fail("truncated DOS header (file is " + size_text(file_.size()) +
                  ", the header needs 0x40 bytes)");
    // The four bytes at 0x3C of the DOS header hold the offset of the PE header; the check for 64
    // bytes above covers them.
    pe_at_ = load_uint(file_.data() + 0x3C, 4, false);
    // 24 bytes are the 4-byte signature and the 20-byte COFF header, so both can be read below
    // without another check.
    if (!fits(pe_at_, 24))
      return fail("PE header offset " + hex(pe_at_) + " at file offset 0x3c lies past the end of the file (" +
                  size_text(file_.size()) + ")");
    if (std::memcmp(file_.data() + pe_at_, "PE\0\0", 4) != 0)
      return fail("missing PE signature at file offset " + hex(pe_at_) +
                  " (an MZ file without a PE header is not supported)");
    const std::uint64_t coff_at = pe_at_ + 4;
    ByteCursor coff(file_.data() + coff_at, 20, false);
    machine_ = coff.u16();
    section_count_ = coff.u16();
    coff.u32();  // time stamp
    symbol_table_at_ = coff.u32();
    symbol_count_ = coff.u32();
    const std::uint64_t optional_size = coff.u16();
    if (machine_ != machine_i386 && machine_ != machine_amd64)
      return fail("unsupported machine " + hex(machine_) + " at file offset " + hex(coff_at));

    optional_at_ = coff_at + 20;
    if (optional_size < 2 || !fits(optional_at_, optional_size))
      return fail("truncated optional header at file offset " + hex(optional_at_) + " (" +
                  size_text(optional_size) + " claimed, file is " + size_text(file_.size()) + ")");
    ByteCursor opt(file_.data() + optional_at_, optional_size, false);
    const std::uint16_t magic = opt.u16();
    if (magic != magic_pe32 && magic != magic_pe32_plus)
      return fail("unknown optional header magic " + hex(magic) + " at file offset " + hex(optional_at_));
    const bool plus = magic == magic_pe32_plus;
    // The width comes from the optional header's magic; it later sets the address limit and the
    // size of import slots and relocated pointers.
    image_.bits = plus ? 64 : 32;
    image_.mode = machine_ == machine_amd64 ? CodeMode::X86_64 : CodeMode::X86_32;
    // The entry point is at offset 16 in both layouts. PE32 has a 4-byte field before its image
    // base, which PE32+ drops to make the base 8 bytes wide; hence 28 against 24 here, and 92
    // against 108 for the directory count.
    opt.seek(16);
    entry_rva_ = opt.u32();
    opt.seek(plus ? 24 : 28);
    image_base_ = plus ? opt.u64() : opt.u32();
    opt.seek(plus ? 108 : 92);
    std::uint64_t directory_count = opt.u32();
    // The directory count is the last fixed field read, so one check here covers the fields before
    // it as well.
    if (opt.failed())
      return fail("truncated optional header at file offset " + hex(optional_at_) + " (" +
                  size_text(optional_size) + " is too short for a " + (plus ? "PE32+" : "PE32") + " header)");
    // The count is the file's claim; only whole 8-byte entries inside the optional header are
    // taken. A claim of 16 with 80 bytes left gives 10.
    directory_count = std::min<std::uint64_t>(directory_count, opt.remaining() / 8);
    for (std::uint64_t i = 0; i < directory_count; ++i) {
      std::uint32_t rva = opt.u32();
      std::uint32_t size = opt.u32();
      directories_.push_back({rva, size});
    }

    // The section table starts after the claimed size of the optional header, not after the last
    // directory read.
    section_table_at_ = optional_at_ + optional_size;
    if (!fits(section_table_at_, section_count_ * section_header_size))
      return fail("truncated section table at file offset " + hex(section_table_at_) + " (" +
                  std::to_string(section_count_) + " entries of 40 bytes, file is " +
                  size_text(file_.size()) + ")");
    // Checking the whole table here lets read_symbols step through it without testing each record.
    if (symbol_table_at_ != 0 && symbol_count_ != 0 &&
        (symbol_table_at_ > file_.size() || symbol_count_ > (file_.size() - symbol_table_at_) / symbol_size))
      return fail("COFF symbol table at file offset " + hex(symbol_table_at_) + " with " +
                  std::to_string(symbol_count_) + " entries runs past the end of the file (" +
                  size_text(file_.size()) + ")");
    return true;
  }

  // The string table follows the symbols, and stays when strip removes
  // them all: long section names such as .eh_frame ("/4") still need it.
  bool read_string_table() {
    // Only the table's offset is tested, not the symbol count: with no symbols the string table
    // starts right at that offset.
    if (symbol_table_at_ == 0) return true;
    const std::uint64_t at = symbol_table_at_ + symbol_count_ * symbol_size;
    if (!fits(at, 4)) return true;  // no string table
    const std::uint64_t size = load_uint(file_.data() + at, 4, false);
    // The size counts its own four bytes, so a value below 4 cannot be true.
    if (size < 4 || !fits(at, size))
      return fail("COFF string table at file offset " + hex(at) + " claims " + size_text(size) +
                  ", past the end of the file (" + size_text(file_.size()) + ")");
    strings_.data = file_.data() + at;
    strings_.size = size;
    return true;
  }

  bool read_sections() {
    // The highest address the image's width allows.
    const std::uint64_t limit = image_.bits == 64 ? ~std::uint64_t{0} : 0xFFFFFFFFull;
    for (std::uint64_t i = 0; i < section_count_; ++i) {
      const std::uint64_t at = section_table_at_ + i * section_header_size;
      const std::uint8_t* bytes = file_.data() + at;
      ByteCursor c(bytes, section_header_size, false);
      PeSection section;
      section.header_at = at;
      section.name = short_name(bytes);
      c.seek(8);
      section.virtual_size = c.u32();
      section.virtual_address = c.u32();
      section.raw_size = c.u32();
      section.raw_offset = c.u32();
      c.seek(36);
      section.characteristics = c.u32();
      if (section.name.size() > 1 && section.name[0] == '/') {
        // A long name: "/N" is an offset into the COFF string table.
        std::uint64_t offset = 0;
        // A name is at most eight characters, so there are at most seven digits and the offset
        // cannot overflow. "/4" gives offset 4, the table's first string; a name with other
        // characters, or an offset outside the table, keeps its short form.
        bool digits = section.name.size() <= 8;
        for (std::size_t k = 1; k < section.name.size() && digits; ++k) {
          if (section.name[k] < '0' || section.name[k] > '9') digits = false;
          else offset = offset * 10 + static_cast<unsigned>(section.name[k] - '0');
        }
        std::string long_name;
        if (digits && strings_.get(offset, long_name)) section.name = long_name;
      }
      const std::string label = "section " + std::to_string(i + 1) + " " + section.name +
                                " (header at file offset " + hex(at) + ")";
      if (section.raw_offset != 0 && section.file_bytes() != 0 &&
          !fits(section.raw_offset, section.file_bytes()))
        return fail(label + ": its " + size_text(section.file_bytes()) + " at file offset " +
                    hex(section.raw_offset) + " run past the end of the file (" + size_text(file_.size()) +
                    ")");
      const std::uint64_t address = image_base_ + section.virtual_address;
      const std::uint64_t size = section.memory_size();
      // Each test makes the next subtraction valid. In a 32-bit image with base 0xFFFF0000, a
      // virtual address of 0x8000 passes because 0xFFFF is left; the section then starts at
      // 0xFFFF8000 and may hold at most 0x7FFF bytes.
      if (image_base_ > limit || section.virtual_address > limit - image_base_ || size > limit - address)
        return fail(label + ": " + size_text(size) + " at address " + hex(address) + " do not fit " +
                    std::to_string(image_.bits) + "-bit addresses");
      // Every section is kept, even an empty or discardable one: symbols name their section by its
      // position in the table, and a lookup by relative address may need data, such as the
      // relocations, from a section that gets no range.
      sections_.push_back(section);
      if (size == 0) continue;
      // Discardable data, such as debug information or relocations, is not part of the running
      // program and gets no range. Discardable code still does.
      if ((section.characteristics & scn_discardable) && !section.executable()) continue;
      ImageRange range;
      range.name = section.name;
      range.address = address;
      range.size = size;
      range.file_offset = section.raw_offset;
      range.file_size = section.file_bytes();
      range.executable = section.executable();
      image_.ranges.push_back(std::move(range));
    }
    // A zero entry address means there is none. Otherwise it is taken only if it falls in one of
    // the ranges just made, and its code pointer carries 0 where relocated pointers carry the
    // address they are stored at.
    if (entry_rva_ != 0) {
      std::uint64_t entry = image_base_ + entry_rva_;
      for (const ImageRange& range : image_.ranges)
        if (entry >= range.address && entry - range.address < range.size) image_.entry = entry;
      // The entry point starts a function (a DLL's too, which names it in
      // no other table).
      if (image_.entry) image_.code_pointers.push_back({entry, 0});
    }
    return true;
  }

  // Records functions and data objects from the COFF symbols, and keeps the address of other
  // labels only as a bound for the sizes worked out at the end.
  bool read_symbols() {
    if (symbol_table_at_ == 0 || symbol_count_ == 0) return true;
    struct Placed {
      std::uint64_t address;
      std::size_t symbol;  // index into image_.symbols, or npos for a plain label
    };
    std::vector<Placed> placed;
    // Runs parallel to placed: whatever is pushed to one must be pushed to the other.
    std::vector<std::uint64_t> section_of;  // per placed symbol: section index
    const std::size_t first_symbol = image_.symbols.size();
    for (std::uint64_t i = 0; i < symbol_count_; ++i) {
      const std::uint8_t* bytes = file_.data() + symbol_table_at_ + i * symbol_size;
      ByteCursor c(bytes, symbol_size, false);
      c.seek(8);
      const std::uint32_t value = c.u32();
      const std::int16_t section_number = static_cast<std::int16_t>(c.u16());
      const std::uint16_t type = c.u16();
      const std::uint8_t storage = c.u8();
      const std::uint8_t aux = c.u8();
      // With the loop's own step this moves past the auxiliary records, which have the same size
      // but another layout. It stands before the first continue so that a skipped symbol takes its
      // records with it.
      i += aux;  // auxiliary records follow their symbol
      // Numbers start at 1; zero and negative ones mark undefined, absolute and debugging symbols,
      // which have no place in a section.
      if (section_number < 1 || static_cast<std::uint64_t>(section_number) > sections_.size()) continue;
      if (storage != 2 && storage != 3) continue;  // external or static
      const PeSection& section = sections_[section_number - 1];
      std::string name;
      if (load_uint(bytes, 4, false) == 0) {
        // A name that cannot be found leaves the symbol without one but does not drop it: its
        // address still counts.
        if (!strings_.get(load_uint(bytes + 4, 4, false), name)) name.clear();
      } else {
        name = short_name(bytes);
      }
      const std::uint64_t address = image_base_ + section.virtual_address + value;
      // Bits 4 and 5 of the type hold the first derived type, where 2 means function: type 0x20 is
      // a function, type 0 is not.
      const bool function = (type & 0x30) == 0x20;
      // Section symbols (static, with an auxiliary record) only mark a section.
      if (!function && (aux != 0 || (!name.empty() && name[0] == '.'))) {
        placed.push_back({address, std::string::npos});
        section_of.push_back(static_cast<std::uint64_t>(section_number - 1));
        continue;
      }
      // A label inside code that is not typed as a function is neither a function start nor data,
      // so it serves only as a bound.
      if (!function && section.executable()) {
        placed.push_back({address, std::string::npos});
        section_of.push_back(static_cast<std::uint64_t>(section_number - 1));
        continue;
      }
      ImageSymbol symbol;
      symbol.address = address;
      symbol.kind = function ? SymbolKind::Function : SymbolKind::Object;
      symbol.name = std::move(name);
      symbol.binding_rank = storage == 2 ? 0 : 2;
      placed.push_back({address, image_.symbols.size()});
      section_of.push_back(static_cast<std::uint64_t>(section_number - 1));
      image_.symbols.push_back(std::move(symbol));
    }
    // COFF symbols carry no size: a data symbol runs to the next symbol of
    // its section, or to the section's end.
    std::vector<std::size_t> order(placed.size());
    for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
    // Indexes are sorted rather than the entries, so that placed and section_of stay in step.
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return placed[a].address < placed[b].address; });
    for (std::size_t k = 0; k < order.size(); ++k) {
      const Placed& p = placed[order[k]];
      if (p.symbol == std::string::npos || p.symbol < first_symbol) continue;
      ImageSymbol& symbol = image_.symbols[p.symbol];
      if (symbol.kind != SymbolKind::Object) continue;
      const PeSection& section = sections_[section_of[order[k]]];
      std::uint64_t end = image_base_ + section.virtual_address + section.memory_size();
      // Symbols at the same address are stepped over, so aliases get the same size. In a section
      // from 0x403000 to 0x403100, two symbols at 0x403010 followed by one at 0x403030 get 0x20
      // each, and the last gets 0xD0. The next symbol may belong to another section, hence the
      // minimum with this section's end.
      for (std::size_t n = k + 1; n < order.size(); ++n) {
        if (placed[order[n]].address > p.address) {
          end = std::min(end, placed[order[n]].address);
          break;
        }
      }
      symbol.size = end > p.address ? end - p.address : 0;
    }
    return true;
  }

  // The file offset of `size` bytes at relative address `rva`, if one
  // section's raw data holds them all.
  bool rva_to_offset(std::uint64_t rva, std::uint64_t size, std::uint64_t& offset) const {
    for (const PeSection& section : sections_) {
      if (rva < section.virtual_address) continue;
      std::uint64_t delta = rva - section.virtual_address;
      // The first test keeps the subtraction from wrapping. For a section at 0x1000 with 0x200
      // file bytes at offset 0x400, address 0x1010 with size 8 gives offset 0x410, while size
      // 0x1F8 is refused because only 0x1F0 bytes are left.
      if (delta >= section.file_bytes() || size > section.file_bytes() - delta) continue;
      offset = section.raw_offset + delta;
      return true;
    }
    return false;
  }

  // Only x86-64 files are read here, whose entries are 12 bytes: start, end and the address of the
  // unwind data, which is not used. A missing or empty directory is no error, but one outside the
  // section data is.
  bool read_pdata() {
    if (machine_ != machine_amd64 || directories_.size() <= exception_directory) return true;
    const auto [rva, size] = directories_[exception_directory];
    if (rva == 0 || size == 0) return true;
    std::uint64_t at = 0;
    if (!rva_to_offset(rva, size, at))
      return fail("exception directory (.pdata) of " + size_text(size) + " at address " +
                  hex(image_base_ + rva) + " lies outside the file's section data");
    // A remainder shorter than an entry is left out: a size of 30 gives the entries at 0 and 12
    // only.
    for (std::uint64_t k = 0; k + 12 <= size; k += 12) {
      std::uint64_t begin = load_uint(file_.data() + at + k, 4, false);
      std::uint64_t end = load_uint(file_.data() + at + k + 4, 4, false);
      // An empty entry describes no code; linkers leave such entries, so
      // they are passed over rather than refusing the file.
      if (end == begin) continue;
      if (end < begin)
        return fail("corrupt .pdata: entry at file offset " + hex(at + k) + " ends at " +
                    hex(image_base_ + end) + ", before its start " + hex(image_base_ + begin));
      image_.unwind_functions.push_back({image_base_ + begin, image_base_ + end});
    }
    return true;
  }

  // Adds to the same list as .pdata. The section is known by its name alone, which is longer than
  // eight characters and so is found only if the string table resolved it.
  bool read_eh_frame_section() {
    for (const PeSection& section : sections_) {
      if (section.name != ".eh_frame" || section.raw_offset == 0) continue;
      EhFrameSection eh;
      eh.data = file_.data() + section.raw_offset;
      eh.size = section.file_bytes();
      eh.address = image_base_ + section.virtual_address;
      eh.file_offset = section.raw_offset;
      eh.address_bytes = image_.bits / 8;
      eh.big_endian = false;
      if (!read_eh_frame(eh, image_.unwind_functions, error_)) return false;
    }
    return true;
  }

  // Tests the size in memory, not in the file, so an address in the part without file bytes still
  // counts as code. The pointer leads into sections_, which does not change once the sections are
  // read.
  const PeSection* executable_section_at(std::uint64_t rva) const {
    for (const PeSection& section : sections_)
      if (section.executable() && rva >= section.virtual_address &&
          rva - section.virtual_address < section.memory_size())
        return &section;
    return nullptr;
  }

  // A NUL-terminated name at `rva` inside one section's raw data, at most
  // 4 KiB long; empty when there is none.
  std::string name_at(std::uint64_t rva) const {
    for (const PeSection& section : sections_) {
      if (rva < section.virtual_address || rva - section.virtual_address >= section.file_bytes()) continue;
      const std::uint64_t offset = section.raw_offset + (rva - section.virtual_address);
      const std::uint64_t left =
          std::min<std::uint64_t>(section.file_bytes() - (rva - section.virtual_address), 4096);
      const void* nul = std::memchr(file_.data() + offset, 0, left);
      // No terminator within the window means no name, not a shortened one.
      if (nul == nullptr) return {};
      return std::string(reinterpret_cast<const char*>(file_.data() + offset),
                         static_cast<const std::uint8_t*>(nul) - (file_.data() + offset));
    }
    return {};
  }

  void add_table_name(std::uint64_t address, std::string name) {
    ImageSymbol symbol;
    symbol.address = address;
    symbol.kind = SymbolKind::Function;
    symbol.name = std::move(name);
    symbol.binding_rank = table_name_rank;
    image_.symbols.push_back(std::move(symbol));
  }

  // Every export that points into an executable section (outside the export
  // directory, where forwarders such as "NTDLL.RtlAllocateHeap" lie) is a
  // function start, named by the export's name where it has one.
  void read_exports() {
    if (directories_.size() <= export_directory) return;
    const auto [dir_rva, dir_size] = directories_[export_directory];
    std::uint64_t at = 0;
    if (dir_rva == 0 || dir_size < 40 || !rva_to_offset(dir_rva, 40, at)) return;
    ByteCursor c(file_.data() + at, 40, false);
    c.seek(20);
    const std::uint64_t function_count = c.u32();
    const std::uint64_t name_count = c.u32();
    const std::uint64_t functions_rva = c.u32();
    const std::uint64_t names_rva = c.u32();
    const std::uint64_t ordinals_rva = c.u32();
    std::uint64_t functions_at = 0, names_at = 0, ordinals_at = 0;
    // This check also bounds the count before anything is allocated for it, since the whole table
    // must lie in one section's file bytes.
    if (function_count == 0 || !rva_to_offset(functions_rva, function_count * 4, functions_at)) return;
    std::vector<std::uint64_t> starts(function_count, 0);
    for (std::uint64_t k = 0; k < function_count; ++k) {
      const std::uint64_t rva = load_uint(file_.data() + functions_at + k * 4, 4, false);
      if (rva >= dir_rva && rva - dir_rva < dir_size) continue;  // a forwarder
      if (executable_section_at(rva) == nullptr) continue;       // data, or nothing
      // Zero stays in starts for entries that are not code, and both loops below skip those.
      starts[k] = image_base_ + rva;
    }
    std::vector<bool> named(function_count, false);
    if (name_count > 0 && rva_to_offset(names_rva, name_count * 4, names_at) &&
        rva_to_offset(ordinals_rva, name_count * 2, ordinals_at)) {
      for (std::uint64_t k = 0; k < name_count; ++k) {
        // The ordinal table runs parallel to the name table and holds indexes into the function
        // table, so the ordinal base is not subtracted. A function with two names gets two
        // symbols.
        const std::uint64_t index = load_uint(file_.data() + ordinals_at + k * 2, 2, false);
        if (index >= function_count || starts[index] == 0) continue;
        std::string name = name_at(load_uint(file_.data() + names_at + k * 4, 4, false));
        if (name.empty()) continue;
        add_table_name(starts[index], std::move(name));
        named[index] = true;
      }
    }
    for (std::uint64_t k = 0; k < function_count; ++k)
      if (starts[k] != 0 && !named[k]) add_table_name(starts[k], std::string());
  }

  // The import address table's slots by address, named after their import,
  // and the jumps through them in executable sections: MinGW and MSVC link
  // one `jmp [slot]` thunk per imported function a program calls.
  void read_import_thunks() {
    if (directories_.size() <= import_directory) return;
    const auto [dir_rva, dir_size] = directories_[import_directory];
    if (dir_rva == 0 || dir_size == 0) return;
    const unsigned slot_bytes = image_.bits / 8;
    // The top bit of an entry marks an import by ordinal: bit 63 in a 64-bit image, bit 31 in a
    // 32-bit one. Such a slot has no name and is passed over.
    const std::uint64_t ordinal_flag = std::uint64_t{1} << (slot_bytes * 8 - 1);
    std::vector<std::pair<std::uint64_t, std::string>> slots;  // address, name
    constexpr std::uint64_t descriptor_limit = 1u << 16, slot_limit = 1u << 20;
    // Descriptors are 20 bytes each and end with an empty one, so the directory's size is not used
    // to end the walk; the limits bound it when no end is found.
    for (std::uint64_t d = 0; d < descriptor_limit; ++d) {
      std::uint64_t at = 0;
      if (!rva_to_offset(dir_rva + d * 20, 20, at)) break;
      ByteCursor c(file_.data() + at, 20, false);
      const std::uint64_t lookup_rva = c.u32();
      c.seek(16);
      const std::uint64_t address_rva = c.u32();
      if (lookup_rva == 0 && address_rva == 0) break;
      // Without a lookup table the names come from the address table, which holds the same entries
      // in the file until the loader fills it in. The slot's address is taken from the address
      // table in either case, as that is what the code jumps through.
      const std::uint64_t names_rva = lookup_rva != 0 ? lookup_rva : address_rva;
      for (std::uint64_t k = 0; k < slot_limit; ++k) {
        std::uint64_t entry_at = 0;
        if (!rva_to_offset(names_rva + k * slot_bytes, slot_bytes, entry_at)) break;
        const std::uint64_t entry = load_uint(file_.data() + entry_at, slot_bytes, false);
        if (entry == 0) break;
        if (entry & ordinal_flag) continue;
        std::string name = name_at((entry & 0x7FFFFFFFu) + 2);  // after the hint
        if (!name.empty()) slots.emplace_back(image_base_ + address_rva + k * slot_bytes, std::move(name));
      }
      if (slots.size() >= slot_limit) break;
    }
    if (slots.empty()) return;
    // Sorted by address for the binary search in slot_name.
    std::sort(slots.begin(), slots.end());
    auto slot_name = [&](std::uint64_t address) -> const std::string* {
      auto it = std::lower_bound(slots.begin(), slots.end(), address,
                                 [](const auto& s, std::uint64_t a) { return s.first < a; });
      return it != slots.end() && it->first == address ? &it->second : nullptr;
    };
    for (const PeSection& section : sections_) {
      if (!section.executable() || section.file_bytes() < 6) continue;
      const std::uint8_t* bytes = file_.data() + section.raw_offset;
      const std::uint64_t base = image_base_ + section.virtual_address;
      // Tries every byte offset without decoding instructions; a chance match of FF 25 counts only
      // if its operand leads exactly to a named slot. Six bytes are the opcode and its 4-byte
      // operand.
      for (std::uint64_t k = 0; k + 6 <= section.file_bytes(); ++k) {
        if (bytes[k] != 0xFF || bytes[k + 1] != 0x25) continue;
        // A REX prefix makes it a jump inside some function (a tail call
        // through the table), not a thunk.
        if (k > 0 && (bytes[k - 1] & 0xF0) == 0x40 && image_.bits == 64) continue;
        const std::uint32_t disp = static_cast<std::uint32_t>(load_uint(bytes + k + 2, 4, false));
        // In 64-bit code the operand is signed and counts from the next instruction: a jump at
        // 0x140001010 with 0x2000 leads to slot 0x140003016. In 32-bit code it is the slot's
        // address itself.
        const std::uint64_t slot =
            image_.bits == 64 ? base + k + 6 + static_cast<std::uint64_t>(static_cast<std::int32_t>(disp))
                              : disp;
        if (const std::string* name = slot_name(slot)) add_table_name(base + k, *name);
      }
    }
  }

  // The addresses the loader relocates are the file's pointers; those
  // stored outside code (vtables, tables of function pointers in data) may
  // lead to functions. Pointers inside code are jump tables' case labels.
  void read_base_relocations() {
    if (directories_.size() <= base_relocation_directory) return;
    const auto [rva, size] = directories_[base_relocation_directory];
    std::uint64_t at = 0;
    if (rva == 0 || size < 8 || !rva_to_offset(rva, size, at)) return;
    const unsigned width = image_.bits / 8;
    for (std::uint64_t block = 0; block + 8 <= size;) {
      const std::uint64_t page = load_uint(file_.data() + at + block, 4, false);
      const std::uint64_t length = load_uint(file_.data() + at + block + 4, 4, false);
      // A block's length includes its 8-byte header, so a smaller one is refused; this also makes
      // sure that the loop moves forward.
      if (length < 8 || length > size - block) break;
      for (std::uint64_t k = block + 8; k + 2 <= block + length; k += 2) {
        const std::uint64_t entry = load_uint(file_.data() + at + k, 2, false);
        // The top four bits are the type, the low twelve the offset in the page: 0xA010 in the
        // block for page 0x3000 is type 10 at 0x3010. Entries of other types, such as the padding
        // that fills up a block, are skipped.
        const unsigned type = static_cast<unsigned>(entry >> 12);
        if (type != (width == 8 ? 10u : 3u)) continue;  // DIR64, HIGHLOW
        const std::uint64_t place = page + (entry & 0xFFF);
        std::uint64_t offset = 0;
        if (executable_section_at(place) != nullptr || !rva_to_offset(place, width, offset)) continue;
        // The stored value is an absolute address already, made for the preferred base, so only
        // the place it was read from needs the image base added.
        image_.code_pointers.push_back({load_uint(file_.data() + offset, width, false), image_base_ + place});
      }
      block += length;
    }
  }

  BinaryImage& image_;
  const FileBytes& file_;
  std::string& error_;
  std::uint64_t pe_at_ = 0;
  std::uint16_t machine_ = 0;
  std::uint64_t section_count_ = 0;
  std::uint64_t symbol_table_at_ = 0;
  std::uint64_t symbol_count_ = 0;
  std::uint64_t optional_at_ = 0;
  std::uint64_t section_table_at_ = 0;
  std::uint64_t entry_rva_ = 0;
  std::uint64_t image_base_ = 0;
  // Relative address and size of each directory, as the file claims them; each reader checks its
  // own before use.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> directories_;
  // In file order, so COFF section number n is at index n - 1.
  std::vector<PeSection> sections_;
  StringTable strings_;
};

}  // namespace

// image.file must be set and hold the whole file. The reader lives only for this call, and what it
// found stays in the image.
bool read_pe_image(BinaryImage& image, std::string& error) {
  PeReader reader(image, error);
  return reader.read();
}

}  // namespace glimra_host
