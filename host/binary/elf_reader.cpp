#include "host/binary/elf_reader.h"

#include <gelf.h>
#include <libelf.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "host/binary/binary_bytes.h"
#include "host/binary/binary_eh_frame.h"
#include "host/binary/arm_code_map.h"
#include "host/binary/elf_arm_exidx.h"
#include "host/binary/ehabi_landing_pads.h"
#include "host/binary/elf_dynamic.h"
#include "host/binary/elf_plt.h"
#include "host/binary/binary_huge_pages.h"

namespace glimra_host {
namespace {

// The fields of the ELF header that decide how the rest is read.
struct ElfHeader {
  bool is64 = false;
  bool big_endian = false;
  std::uint16_t type = 0;
  std::uint16_t machine = 0;
  std::uint32_t flags = 0;
  std::uint64_t entry = 0;
  std::uint64_t phoff = 0, shoff = 0;
  std::uint64_t phentsize = 0, phnum = 0;
  std::uint64_t shentsize = 0, shnum = 0;
};

std::string size_text(std::uint64_t size) { return hex(size) + " bytes"; }

// Checks that [offset, offset + count * entry) lies inside a file of `size` bytes.
bool table_fits(std::uint64_t offset, std::uint64_t count, std::uint64_t entry, std::uint64_t size) {
  if (offset > size) return false;
  if (entry != 0 && count > (size - offset) / entry) return false;
  return true;
}

// Whether a section's bytes are in the file. An SHT_NULL header describes
// nothing, whatever its name, flags or offset.
bool has_file_bytes(const GElf_Shdr& sh) { return sh.sh_type != SHT_NULL && sh.sh_type != SHT_NOBITS; }

bool read_header(const FileBytes& file, ElfHeader& h, std::string& error) {
  const std::uint64_t size = file.size();
  if (size < EI_NIDENT) {
    error = "truncated ELF identification (file is " + size_text(size) + ")";
    return false;
  }
  std::uint8_t elf_class = file[EI_CLASS];
  std::uint8_t data = file[EI_DATA];
  if (elf_class != ELFCLASS32 && elf_class != ELFCLASS64) {
    error = "unsupported ELF class " + std::to_string(elf_class) + " at file offset 0x4";
    return false;
  }
  if (data != ELFDATA2LSB && data != ELFDATA2MSB) {
    error = "unsupported ELF data encoding " + std::to_string(data) + " at file offset 0x5";
    return false;
  }
  if (file[EI_VERSION] != EV_CURRENT) {
    error = "unsupported ELF version " + std::to_string(file[EI_VERSION]) + " at file offset 0x6";
    return false;
  }
  h.is64 = elf_class == ELFCLASS64;
  h.big_endian = data == ELFDATA2MSB;
  const std::uint64_t header_size = h.is64 ? sizeof(Elf64_Ehdr) : sizeof(Elf32_Ehdr);
  if (size < header_size) {
    error = "truncated ELF header (file is " + size_text(size) + ", the header needs " +
            size_text(header_size) + ")";
    return false;
  }
  ByteCursor c(file.data(), file.size(), h.big_endian);
  const unsigned word = h.is64 ? 8 : 4;
  c.seek(16);
  h.type = c.u16();
  h.machine = c.u16();
  c.u32();  // e_version
  h.entry = c.uint(word);
  h.phoff = c.uint(word);
  h.shoff = c.uint(word);
  h.flags = c.u32();
  c.u16();  // e_ehsize
  h.phentsize = c.u16();
  h.phnum = c.u16();
  h.shentsize = c.u16();
  h.shnum = c.u16();
  std::uint64_t shstrndx = c.u16();

  const std::uint64_t shdr_size = h.is64 ? sizeof(Elf64_Shdr) : sizeof(Elf32_Shdr);
  const std::uint64_t phdr_size = h.is64 ? sizeof(Elf64_Phdr) : sizeof(Elf32_Phdr);
  if (h.shoff != 0) {
    if (h.shentsize != shdr_size) {
      error = "section header entry size " + std::to_string(h.shentsize) + " at file offset " +
              hex(h.is64 ? 58 : 46) + " is not " + std::to_string(shdr_size);
      return false;
    }
    if (!table_fits(h.shoff, 1, shdr_size, size)) {
      error = "section header table at file offset " + hex(h.shoff) + " lies past the end of the file (" +
              size_text(size) + ")";
      return false;
    }
    // With many sections the real counts live in section 0.
    ByteCursor s0(file.data() + h.shoff, shdr_size, h.big_endian);
    s0.seek(h.is64 ? 32 : 20);
    std::uint64_t count0 = s0.uint(word);
    std::uint64_t link0 = s0.u32();
    std::uint64_t info0 = s0.u32();
    if (h.shnum == 0) h.shnum = count0;
    if (shstrndx == SHN_XINDEX) shstrndx = link0;
    if (h.phnum == PN_XNUM) h.phnum = info0;
    if (!table_fits(h.shoff, h.shnum, shdr_size, size)) {
      error = "section header table at file offset " + hex(h.shoff) + " with " + std::to_string(h.shnum) +
              " entries runs past the end of the file (" + size_text(size) + ")";
      return false;
    }
    if (h.shnum > 0 && shstrndx >= h.shnum && shstrndx != SHN_UNDEF) {
      error = "section name table index " + std::to_string(shstrndx) + " at file offset " +
              hex(h.is64 ? 62 : 50) + " is not below the section count " + std::to_string(h.shnum);
      return false;
    }
  } else {
    h.shnum = 0;
  }
  if (h.phnum > 0) {
    if (h.phentsize != phdr_size) {
      error = "program header entry size " + std::to_string(h.phentsize) + " at file offset " +
              hex(h.is64 ? 54 : 42) + " is not " + std::to_string(phdr_size);
      return false;
    }
    if (!table_fits(h.phoff, h.phnum, phdr_size, size)) {
      error = "program header table at file offset " + hex(h.phoff) + " with " + std::to_string(h.phnum) +
              " entries runs past the end of the file (" + size_text(size) + ")";
      return false;
    }
  }
  return true;
}

bool choose_mode(const ElfHeader& h, BinaryImage& image, std::string& error) {
  switch (h.machine) {
    case EM_386:
      if (h.is64) break;
      image.mode = CodeMode::X86_32;
      return true;
    case EM_X86_64:  // a 32-bit class here is the x32 ABI: x86-64 code, 32-bit addresses
      image.mode = CodeMode::X86_64;
      return true;
    case EM_ARM:
      if (h.is64) break;
      if (h.big_endian) {
        error = "big-endian ARM code is not supported (ELF data encoding at file offset 0x5)";
        return false;
      }
      image.mode = (h.entry & 1) ? CodeMode::Thumb : CodeMode::Arm;
      return true;
    case EM_AARCH64:
      if (h.big_endian) {
        error = "big-endian AArch64 code is not supported (ELF data encoding at file offset 0x5)";
        return false;
      }
      image.mode = CodeMode::AArch64;
      return true;
    case EM_MIPS: {
      bool wide = h.is64 || (h.flags & EF_MIPS_ABI2) != 0;
      image.mode = wide ? (h.big_endian ? CodeMode::Mips64Be : CodeMode::Mips64Le)
                        : (h.big_endian ? CodeMode::Mips32Be : CodeMode::Mips32Le);
      return true;
    }
    default: break;
  }
  error = "unsupported machine " + std::to_string(h.machine) + " for ELF class " + (h.is64 ? "64" : "32") +
          " at file offset 0x12";
  return false;
}

// Closes libelf's handle however the reader leaves.
struct ElfCloser {
  void operator()(Elf* elf) const { elf_end(elf); }
};

struct SectionInfo {
  std::string name;
  GElf_Shdr header{};
};

std::string section_label(std::size_t index, const std::string& name) {
  return "section [" + std::to_string(index) + "] " + (name.empty() ? "(no name)" : name);
}

bool is_mapping_symbol(const char* name, char& kind) {
  if (name[0] != '$' || name[1] == 0) return false;
  if (name[2] != 0 && name[2] != '.') return false;
  kind = name[1];
  return kind == 'a' || kind == 't' || kind == 'd' || kind == 'x';
}

// Appends the function and object symbols of one symbol table to the image,
// and ARM's and AArch64's mapping symbols to its mode changes. The
// instruction set that ARM function symbols tell by their low bit goes to
// `function_modes`, used when the file has no mapping symbols.
void read_symbols(Elf* elf, Elf_Scn* scn, const GElf_Shdr& header, const ElfHeader& h, BinaryImage& image,
                  std::vector<ModeChange>& function_modes) {
  Elf_Data* data = elf_getdata(scn, nullptr);
  if (data == nullptr || header.sh_entsize == 0) return;
  const std::size_t count = data->d_size / header.sh_entsize;
  const bool arm = h.machine == EM_ARM;
  const bool aarch64 = h.machine == EM_AARCH64;
  for (std::size_t i = 1; i < count; ++i) {
    GElf_Sym sym;
    if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) break;
    if (sym.st_shndx == SHN_UNDEF || sym.st_shndx == SHN_ABS) continue;
    const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
    if (name == nullptr) name = "";
    const unsigned type = GELF_ST_TYPE(sym.st_info);
    const unsigned binding = GELF_ST_BIND(sym.st_info);
    std::uint64_t address = sym.st_value;
    char kind = 0;
    if ((arm || aarch64) && type == STT_NOTYPE && is_mapping_symbol(name, kind)) {
      ModeChange change;
      change.address = address;
      if (kind == 'd') change.data = true;
      else if (kind == 't' && arm) change.mode = CodeMode::Thumb;
      else if (kind == 'a' && arm) change.mode = CodeMode::Arm;
      else if (kind == 'x' && aarch64) change.mode = CodeMode::AArch64;
      else continue;
      image.mode_changes.push_back(change);
      continue;
    }
    ImageSymbol symbol;
    if (type == STT_FUNC || type == STT_GNU_IFUNC) {
      symbol.kind = SymbolKind::Function;
      if (arm) {
        ModeChange change;
        change.address = address & ~std::uint64_t{1};
        change.mode = (address & 1) ? CodeMode::Thumb : CodeMode::Arm;
        function_modes.push_back(change);
        address &= ~std::uint64_t{1};
      }
    } else if (type == STT_OBJECT || type == STT_COMMON) {
      symbol.kind = SymbolKind::Object;
    } else {
      continue;
    }
    symbol.address = address;
    symbol.size = sym.st_size;
    symbol.name = name;
    symbol.binding_rank = binding == STB_GLOBAL ? 0 : binding == STB_WEAK ? 1 : 2;
    image.symbols.push_back(std::move(symbol));
  }
}

// The relocation types whose target is a code or data address computed
// without a symbol: relative relocations and IFUNC resolvers.
bool is_relative_relocation(std::uint16_t machine, std::uint32_t type, std::uint32_t symbol) {
  switch (machine) {
    case EM_X86_64: return type == R_X86_64_RELATIVE || type == R_X86_64_IRELATIVE;
    case EM_386: return type == R_386_RELATIVE || type == R_386_IRELATIVE;
    case EM_ARM: return type == R_ARM_RELATIVE || type == R_ARM_IRELATIVE;
    case EM_AARCH64: return type == R_AARCH64_RELATIVE || type == R_AARCH64_IRELATIVE;
    case EM_MIPS: return type == R_MIPS_REL32 && symbol == 0;
    default: return false;
  }
}

// Reads the `width`-byte word at `address` from a file-backed range.
bool word_at(const FileBytes& file, const std::vector<ImageRange>& ranges, std::uint64_t address,
             unsigned width, bool big_endian, std::uint64_t& value) {
  for (const ImageRange& range : ranges) {
    if (address < range.address || address - range.address >= range.file_size) continue;
    const std::uint64_t offset = address - range.address;
    if (range.file_size - offset < width) return false;
    value = load_uint(file.data() + range.file_offset + offset, width, big_endian);
    return true;
  }
  return false;
}

// One relocation: where it applies, its type and symbol, and its addend
// (0 for REL, which keeps it in the word it relocates).
struct Relocation {
  std::uint64_t offset = 0;
  std::uint32_t type = 0;
  std::uint32_t symbol = 0;
  std::int64_t addend = 0;
};

// Reads the relocations of one REL or RELA table. A large program has a
// million of them: where libelf left the table as the file holds it, in
// the machine's byte order and at the size of the file's class, each entry
// is read where it lies, which costs a fraction of libelf's copy of it.
class RelocationTable {
 public:
  RelocationTable(Elf_Data* data, const GElf_Shdr& sh, const ElfHeader& h, const std::uint8_t* in_file)
      : data_(data), rela_(sh.sh_type == SHT_RELA), is64_(h.is64), count_(data->d_size / sh.sh_entsize) {
    const bool native_order = h.big_endian == (std::endian::native == std::endian::big);
    const std::size_t native_size = is64_ ? (rela_ ? sizeof(Elf64_Rela) : sizeof(Elf64_Rel))
                                          : (rela_ ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel));
    if (native_order && data->d_buf == in_file && sh.sh_entsize == native_size)
      raw_ = static_cast<const std::uint8_t*>(data->d_buf);
  }
  std::size_t size() const { return count_; }
  // Whether libelf read the table in place, and so never wrote it.
  bool in_place() const { return raw_ != nullptr; }

  // Entry k; false where libelf cannot give it.
  bool at(std::size_t k, Relocation& out) const {
    if (raw_ != nullptr) {
      if (is64_) {
        Elf64_Rela r{};
        std::memcpy(&r, raw_ + k * (rela_ ? sizeof(Elf64_Rela) : sizeof(Elf64_Rel)),
                    rela_ ? sizeof(Elf64_Rela) : sizeof(Elf64_Rel));
        out = {r.r_offset, static_cast<std::uint32_t>(ELF64_R_TYPE(r.r_info)),
               static_cast<std::uint32_t>(ELF64_R_SYM(r.r_info)), rela_ ? r.r_addend : 0};
      } else {
        Elf32_Rela r{};
        std::memcpy(&r, raw_ + k * (rela_ ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel)),
                    rela_ ? sizeof(Elf32_Rela) : sizeof(Elf32_Rel));
        out = {r.r_offset, ELF32_R_TYPE(r.r_info), ELF32_R_SYM(r.r_info), rela_ ? r.r_addend : 0};
      }
      return true;
    }
    std::uint64_t info = 0;
    if (rela_) {
      GElf_Rela r;
      if (gelf_getrela(data_, static_cast<int>(k), &r) == nullptr) return false;
      out.offset = r.r_offset;
      out.addend = r.r_addend;
      info = r.r_info;
    } else {
      GElf_Rel r;
      if (gelf_getrel(data_, static_cast<int>(k), &r) == nullptr) return false;
      out.offset = r.r_offset;
      out.addend = 0;
      info = r.r_info;
    }
    // libelf gives r_info in the 64-bit layout for either class.
    out.type = static_cast<std::uint32_t>(GELF_R_TYPE(info));
    out.symbol = static_cast<std::uint32_t>(GELF_R_SYM(info));
    return true;
  }

 private:
  Elf_Data* data_;
  bool rela_;
  bool is64_;
  std::size_t count_;
  const std::uint8_t* raw_ = nullptr;
};

// Whether section i holds relocations this reader understands.
bool is_relocation_table(const std::vector<SectionInfo>& sections, std::size_t i, const ElfHeader& h) {
  const GElf_Shdr& sh = sections[i].header;
  if ((sh.sh_type != SHT_REL && sh.sh_type != SHT_RELA) || sh.sh_entsize == 0) return false;
  // MIPS64 packs its relocation info differently from every other ELF64.
  return !(h.machine == EM_MIPS && h.is64);
}

// What the relocations tell: the names bound to GOT slots (for the PLT),
// and the code pointers that relative relocations store.
void read_relocations(Elf* elf, const std::vector<SectionInfo>& sections, const ElfHeader& h,
                      const BinaryImage& image, SlotNames& slots, std::vector<StoredPointer>& pointers) {
  const unsigned width = h.is64 ? 8 : 4;
  // REL relocations keep their addend in the word they relocate.
  std::vector<ImageRange> ranges = image.ranges;
  std::sort(ranges.begin(), ranges.end(),
            [](const ImageRange& a, const ImageRange& b) { return a.address < b.address; });
  // Room for every entry at once: a growing array would copy a large
  // program's millions of pointers several times over.
  std::size_t entries = 0;
  for (std::size_t i = 1; i < sections.size(); ++i)
    if (is_relocation_table(sections, i, h))
      entries += sections[i].header.sh_size / sections[i].header.sh_entsize;
  pointers.reserve(pointers.size() + entries);
  prefer_huge_pages(pointers.data(), pointers.capacity() * sizeof(StoredPointer));
  for (std::size_t i = 1; i < sections.size(); ++i) {
    if (!is_relocation_table(sections, i, h)) continue;
    const GElf_Shdr& sh = sections[i].header;
    Elf_Data* data = elf_getdata(elf_getscn(elf, i), nullptr);
    if (data == nullptr) continue;
    Elf_Data* symbols = nullptr;
    std::size_t symbol_count = 0, strings = 0;
    if (sh.sh_link > 0 && sh.sh_link < sections.size() &&
        (sections[sh.sh_link].header.sh_type == SHT_DYNSYM ||
         sections[sh.sh_link].header.sh_type == SHT_SYMTAB) &&
        sections[sh.sh_link].header.sh_entsize != 0) {
      symbols = elf_getdata(elf_getscn(elf, sh.sh_link), nullptr);
      if (symbols != nullptr) symbol_count = symbols->d_size / sections[sh.sh_link].header.sh_entsize;
      strings = sections[sh.sh_link].header.sh_link;
    }
    const bool rela = sh.sh_type == SHT_RELA;
    const RelocationTable table(data, sh, h, image.file->data() + sh.sh_offset);
    for (std::size_t k = 0; k < table.size(); ++k) {
      Relocation r;
      if (!table.at(k, r)) break;
      if (is_relative_relocation(h.machine, r.type, r.symbol)) {
        std::uint64_t target = static_cast<std::uint64_t>(r.addend);
        if (!rela && !word_at(*image.file, ranges, r.offset, width, h.big_endian, target)) continue;
        pointers.push_back({h.is64 ? target : target & 0xFFFFFFFFu, r.offset});
        continue;
      }
      if (r.symbol == 0 || r.symbol >= symbol_count) continue;
      GElf_Sym sym;
      if (gelf_getsym(symbols, static_cast<int>(r.symbol), &sym) == nullptr) continue;
      const char* name = elf_strptr(elf, strings, sym.st_name);
      if (name != nullptr && name[0] != 0) slots.emplace_back(r.offset, name);
    }
    // A large program's relocations are tens of megabytes read once: their
    // pages go back to the system, where libelf never wrote them.
    if (table.in_place()) image.file->release(sh.sh_offset, sh.sh_size);
  }
  std::stable_sort(slots.begin(), slots.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

// The names of a dynamic symbol table by index, for MIPS's stubs.
std::vector<std::string> symbol_names(Elf* elf, std::size_t index, const GElf_Shdr& header) {
  std::vector<std::string> names;
  Elf_Data* data = elf_getdata(elf_getscn(elf, index), nullptr);
  if (data == nullptr || header.sh_entsize == 0) return names;
  const std::size_t count = data->d_size / header.sh_entsize;
  names.resize(count);
  for (std::size_t i = 1; i < count; ++i) {
    GElf_Sym sym;
    if (gelf_getsym(data, static_cast<int>(i), &sym) == nullptr) break;
    const char* name = elf_strptr(elf, header.sh_link, sym.st_name);
    if (name != nullptr) names[i] = name;
  }
  return names;
}

// The words of a section that holds pointers (init and fini arrays, the
// MIPS GOT). The MIPS GOT also holds the 64 KiB pages that %got/%lo pairs
// add an offset to; those are no pointers to code.
void read_pointer_words(const FileBytes& file, const GElf_Shdr& sh, const ElfHeader& h, bool skip_pages,
                        std::vector<StoredPointer>& pointers) {
  const unsigned width = h.is64 ? 8 : 4;
  for (std::uint64_t at = 0; at + width <= sh.sh_size; at += width) {
    const std::uint64_t value = load_uint(file.data() + sh.sh_offset + at, width, h.big_endian);
    if (skip_pages && (value & 0xFFFF) == 0) continue;
    pointers.push_back({value, sh.sh_addr + at});
  }
}

// Names the PLT entries and MIPS stubs, and gathers the code pointers that
// relocations, init and fini arrays and the MIPS GOT hold.
void read_stubs_and_pointers(Elf* elf, const std::vector<SectionInfo>& sections, const ElfHeader& h,
                             BinaryImage& image) {
  SlotNames slots;
  read_relocations(elf, sections, h, image, slots, image.code_pointers);
  std::uint64_t got_base = 0;
  for (std::size_t i = 1; i < sections.size(); ++i)
    if (sections[i].name == ".got.plt" || (got_base == 0 && sections[i].name == ".got"))
      got_base = sections[i].header.sh_addr;
  const FileBytes& file = *image.file;
  for (std::size_t i = 1; i < sections.size(); ++i) {
    const GElf_Shdr& sh = sections[i].header;
    const std::string& name = sections[i].name;
    if (!has_file_bytes(sh)) continue;
    StubSection stub{file.data() + sh.sh_offset, sh.sh_size, sh.sh_addr};
    if ((sh.sh_flags & SHF_EXECINSTR) && name.rfind(".plt", 0) == 0) {
      add_plt_names(image.mode, h.big_endian, stub, slots, got_base, image.symbols);
    } else if ((sh.sh_flags & SHF_EXECINSTR) && name == ".MIPS.stubs") {
      for (std::size_t d = 1; d < sections.size(); ++d)
        if (sections[d].header.sh_type == SHT_DYNSYM)
          add_mips_stub_names(h.big_endian, image.bits, stub, symbol_names(elf, d, sections[d].header),
                              image.symbols);
    } else if (sh.sh_type == SHT_DYNAMIC) {
      // The dynamic linker calls DT_INIT and DT_FINI, which no code calls.
      Elf_Data* data = elf_getdata(elf_getscn(elf, i), nullptr);
      const std::size_t entry = h.is64 ? sizeof(Elf64_Dyn) : sizeof(Elf32_Dyn);
      for (std::size_t k = 0; data != nullptr && k < data->d_size / entry; ++k) {
        GElf_Dyn dyn;
        if (gelf_getdyn(data, static_cast<int>(k), &dyn) == nullptr || dyn.d_tag == DT_NULL) break;
        if (dyn.d_tag == DT_INIT || dyn.d_tag == DT_FINI) image.code_pointers.push_back({dyn.d_un.d_ptr, 0});
      }
    } else if (sh.sh_type == SHT_INIT_ARRAY || sh.sh_type == SHT_FINI_ARRAY ||
               sh.sh_type == SHT_PREINIT_ARRAY || (h.machine == EM_MIPS && name == ".got")) {
      read_pointer_words(file, sh, h, h.machine == EM_MIPS && name == ".got", image.code_pointers);
    }
  }
}

}  // namespace

bool read_elf_image(BinaryImage& image, std::string& error) {
  const FileBytes& file = *image.file;
  ElfHeader h;
  if (!read_header(file, h, error)) return false;
  if (h.type == ET_REL) {
    error = "relocatable object files are not supported (ELF type 1 at file offset 0x10)";
    return false;
  }
  if (h.type != ET_EXEC && h.type != ET_DYN) {
    error = "unsupported ELF type " + std::to_string(h.type) + " at file offset 0x10";
    return false;
  }
  if (!choose_mode(h, image, error)) return false;
  image.bits = h.is64 ? 64 : 32;
  const std::uint64_t address_limit = h.is64 ? ~std::uint64_t{0} : 0xFFFFFFFFull;

  elf_version(EV_CURRENT);
  std::unique_ptr<Elf, ElfCloser> elf(
      elf_memory(reinterpret_cast<char*>(image.file->data()), image.file->size()));
  if (!elf || elf_kind(elf.get()) != ELF_K_ELF) {
    error = std::string("unreadable ELF file: ") + elf_errmsg(-1);
    return false;
  }

  std::size_t shstrndx = 0;
  if (h.shnum > 0 && elf_getshdrstrndx(elf.get(), &shstrndx) != 0) shstrndx = 0;
  std::vector<SectionInfo> sections(h.shnum);
  for (std::size_t i = 1; i < h.shnum; ++i) {
    Elf_Scn* scn = elf_getscn(elf.get(), i);
    if (scn == nullptr || gelf_getshdr(scn, &sections[i].header) == nullptr) {
      error = "unreadable section header [" + std::to_string(i) + "] at file offset " +
              hex(h.shoff + i * h.shentsize) + ": " + elf_errmsg(-1);
      return false;
    }
    const char* name = shstrndx != 0 ? elf_strptr(elf.get(), shstrndx, sections[i].header.sh_name) : nullptr;
    sections[i].name = name != nullptr ? name : "";
    const GElf_Shdr& sh = sections[i].header;
    const std::uint64_t header_at = h.shoff + i * h.shentsize;
    if (has_file_bytes(sh) && (sh.sh_offset > file.size() || sh.sh_size > file.size() - sh.sh_offset)) {
      error = section_label(i, sections[i].name) + " (header at file offset " + hex(header_at) + "): its " +
              hex(sh.sh_size) + " bytes at file offset " + hex(sh.sh_offset) +
              " run past the end of the file (" + size_text(file.size()) + ")";
      return false;
    }
    if ((sh.sh_type == SHT_SYMTAB || sh.sh_type == SHT_DYNSYM) &&
        sh.sh_entsize != (h.is64 ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym))) {
      error = section_label(i, sections[i].name) + " (header at file offset " + hex(header_at) +
              "): symbol entry size " + std::to_string(sh.sh_entsize) + " is not " +
              std::to_string(h.is64 ? sizeof(Elf64_Sym) : sizeof(Elf32_Sym));
      return false;
    }
    if ((sh.sh_flags & SHF_ALLOC) && sh.sh_size > 0 &&
        (sh.sh_addr > address_limit || sh.sh_size > address_limit - sh.sh_addr)) {
      error = section_label(i, sections[i].name) + " (header at file offset " + hex(header_at) +
              "): " + hex(sh.sh_size) + " bytes at address " + hex(sh.sh_addr) + " do not fit " +
              std::to_string(image.bits) + "-bit addresses";
      return false;
    }
  }

  // The ranges: allocated sections, else loadable segments.
  bool has_alloc = false;
  for (std::size_t i = 1; i < h.shnum; ++i) {
    const GElf_Shdr& sh = sections[i].header;
    // A header of type SHT_NULL describes nothing, whatever flags it carries.
    if (sh.sh_type == SHT_NULL || !(sh.sh_flags & SHF_ALLOC) || sh.sh_size == 0) continue;
    has_alloc = true;
    // Thread-local .tbss takes no room in the image; it only shares addresses.
    if ((sh.sh_flags & SHF_TLS) && sh.sh_type == SHT_NOBITS) continue;
    ImageRange range;
    range.name = sections[i].name;
    range.address = sh.sh_addr;
    range.size = sh.sh_size;
    range.file_offset = sh.sh_offset;
    range.file_size = sh.sh_type == SHT_NOBITS ? 0 : sh.sh_size;
    range.executable = (sh.sh_flags & SHF_EXECINSTR) != 0;
    image.ranges.push_back(std::move(range));
  }
  ElfLayout layout;
  layout.is64 = h.is64;
  layout.big_endian = h.big_endian;
  layout.machine = h.machine;
  if (!has_alloc) {
    for (std::size_t i = 0; i < h.phnum; ++i) {
      GElf_Phdr ph;
      if (gelf_getphdr(elf.get(), static_cast<int>(i), &ph) == nullptr) {
        error = "unreadable program header [" + std::to_string(i) + "] at file offset " +
                hex(h.phoff + i * h.phentsize);
        return false;
      }
      if (ph.p_type == PT_DYNAMIC) {
        layout.dynamic = ph.p_vaddr;
        layout.dynamic_size = ph.p_memsz;
      } else if (ph.p_type == PT_GNU_EH_FRAME) {
        layout.eh_frame_hdr = ph.p_vaddr;
        layout.eh_frame_hdr_size = ph.p_memsz;
      }
      if (ph.p_type != PT_LOAD || ph.p_memsz == 0) continue;
      const std::uint64_t header_at = h.phoff + i * h.phentsize;
      if (ph.p_offset > file.size() || ph.p_filesz > file.size() - ph.p_offset) {
        error = "segment [" + std::to_string(i) + "] (header at file offset " + hex(header_at) + "): its " +
                hex(ph.p_filesz) + " bytes at file offset " + hex(ph.p_offset) +
                " run past the end of the file (" + size_text(file.size()) + ")";
        return false;
      }
      if (ph.p_vaddr > address_limit || ph.p_memsz > address_limit - ph.p_vaddr) {
        error = "segment [" + std::to_string(i) + "] (header at file offset " + hex(header_at) +
                "): " + hex(ph.p_memsz) + " bytes at address " + hex(ph.p_vaddr) + " do not fit " +
                std::to_string(image.bits) + "-bit addresses";
        return false;
      }
      ImageRange range;
      range.name = "segment " + std::to_string(i);
      range.address = ph.p_vaddr;
      range.size = ph.p_memsz;
      range.file_offset = ph.p_offset;
      range.file_size = std::min(ph.p_filesz, ph.p_memsz);
      range.executable = (ph.p_flags & PF_X) != 0;
      image.ranges.push_back(std::move(range));
    }
  }

  // Symbols, mapping symbols and unwind tables.
  std::vector<ModeChange> function_modes;
  for (std::size_t i = 1; i < h.shnum; ++i) {
    const GElf_Shdr& sh = sections[i].header;
    const std::string& name = sections[i].name;
    // Every section with file bytes was checked against the file above.
    if (!has_file_bytes(sh)) continue;
    if (sh.sh_type == SHT_SYMTAB || sh.sh_type == SHT_DYNSYM) {
      read_symbols(elf.get(), elf_getscn(elf.get(), i), sh, h, image, function_modes);
    } else if (name == ".eh_frame") {
      EhFrameSection section;
      section.data = file.data() + sh.sh_offset;
      section.size = sh.sh_size;
      section.address = sh.sh_addr;
      section.file_offset = sh.sh_offset;
      section.address_bytes = h.is64 ? 8 : 4;
      section.big_endian = h.big_endian;
      if (!read_eh_frame(section, image.unwind_functions, error)) return false;
    } else if (h.machine == EM_ARM && sh.sh_type == SHT_ARM_EXIDX) {
      if (!read_arm_exidx(file.data() + sh.sh_offset, sh.sh_size, sh.sh_addr, sh.sh_offset, h.big_endian,
                          image.unwind_functions, error))
        return false;
      if (!h.big_endian) {
        const std::vector<ImageRange>& ranges = image.ranges;
        auto read = [&](std::uint64_t address, const std::uint8_t*& out) -> std::uint64_t {
          for (const ImageRange& range : ranges) {
            if (address < range.address || address - range.address >= range.file_size) continue;
            out = file.data() + range.file_offset + (address - range.address);
            return range.file_size - (address - range.address);
          }
          return 0;
        };
        read_ehabi_landing_pads(file.data() + sh.sh_offset, sh.sh_size, sh.sh_addr, read, image.landing_pads);
      }
    }
  }
  read_stubs_and_pointers(elf.get(), sections, h, image);
  // Without section headers the program headers still lead to the dynamic
  // symbols, the relocations and the unwind table.
  if (!has_alloc) read_dynamic_tables(layout, image);
  // Without mapping symbols ($a, $t, $d), ARM code and data are told apart
  // by following control flow from the entry point, the function symbols
  // (whose low bit tells Thumb) and the other places the file names.
  if (h.machine == EM_ARM && image.mode_changes.empty()) {
    function_modes.push_back(ModeChange{h.entry & ~std::uint64_t{1}, image.mode, false});
    image.mode_changes = map_arm_code(image, function_modes).changes;
  }

  std::uint64_t entry = h.entry;
  if (h.machine == EM_ARM) entry &= ~std::uint64_t{1};
  for (const ImageRange& range : image.ranges) {
    if (entry >= range.address && entry - range.address < range.size) {
      image.entry = entry;
      // The entry point starts a function (with ARM's Thumb bit as stored).
      image.code_pointers.push_back({h.entry, 0});
      break;
    }
  }
  return true;
}

}  // namespace glimra_host
