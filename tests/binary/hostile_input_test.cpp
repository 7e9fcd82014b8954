// Truncated and corrupt ELF and PE files, made from real ones, through
// glimra-host: one clear line on standard error naming the file, exit
// status 2, nothing on standard output, never a crash or a hang.
#include <elf.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>

#include "tests/binary/toolchains.h"
#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace {

using glimra_test::HostResult;

const glimra_test::Toolchain& native = glimra_test::toolchains::x86_64_elf;
const glimra_test::Toolchain& mingw64 = glimra_test::toolchains::x64_pe;

std::string read_sample(const glimra_test::Toolchain& toolchain) {
  std::string why;
  auto built = glimra_test::build_sample(toolchain, "O2", false, why);
  if (!built) return {};
  return glimra_test::read_file(built->path);
}

template <typename T>
void poke(std::string& bytes, std::size_t at, T value) {
  std::memcpy(bytes.data() + at, &value, sizeof value);
}
template <typename T>
T peek(const std::string& bytes, std::size_t at) {
  T value;
  std::memcpy(&value, bytes.data() + at, sizeof value);
  return value;
}

// Offset of the header of the first ELF64 section of this type (or name).
std::size_t elf_section_header(const std::string& elf, std::uint32_t type, const char* name = nullptr) {
  auto eh = peek<Elf64_Ehdr>(elf, 0);
  auto strings = peek<Elf64_Shdr>(elf, eh.e_shoff + eh.e_shstrndx * sizeof(Elf64_Shdr));
  for (std::size_t i = 1; i < eh.e_shnum; ++i) {
    std::size_t at = eh.e_shoff + i * sizeof(Elf64_Shdr);
    auto sh = peek<Elf64_Shdr>(elf, at);
    if (name ? std::strcmp(elf.c_str() + strings.sh_offset + sh.sh_name, name) == 0 : sh.sh_type == type)
      return at;
  }
  return 0;
}

void expect_refused(const HostResult& result, const std::string& path, const std::string& fragment,
                    const std::string& label) {
  EXPECT_EQ(result.status, 2) << label << "\n" << result.err;
  EXPECT_TRUE(result.out.empty()) << label;
  const std::string prefix = "glimra-host: " + path + ": ";
  EXPECT_EQ(result.err.rfind(prefix, 0), 0u) << label << "\n" << result.err;
  ASSERT_FALSE(result.err.empty()) << label;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << label << ": not one line\n" << result.err;
  EXPECT_NE(result.err.find(fragment), std::string::npos) << label << ": expected \"" << fragment << "\" in\n"
                                                          << result.err;
}

// Keeps the host's address space small: a loader that believed a huge
// count and allocated for it would fail here instead of passing.
// (Not under AddressSanitizer, which reserves far more address space.)
void limit_memory() {
#if defined(__SANITIZE_ADDRESS__)
  return;
#endif
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 1ull << 30;
  setrlimit(RLIMIT_AS, &limit);
}

struct Corruption {
  std::string label;
  void (*patch)(std::string& bytes);
  std::string fragment;
};

void check_corruptions(const std::string& original, const std::vector<Corruption>& corruptions,
                       const std::string& suffix) {
  glimra_test::TempDir dir;
  for (const Corruption& c : corruptions) {
    std::string bytes = original;
    c.patch(bytes);
    std::string path = dir.write(c.label + suffix, bytes);
    expect_refused(glimra_test::run_program(GLIMRA_HOST_PATH, {path}, limit_memory), path, c.fragment,
                   c.label);
  }
}

void check_truncations(const std::string& original, const std::string& suffix) {
  glimra_test::TempDir dir;
  const std::size_t size = original.size();
  std::vector<std::size_t> cuts = {4, 10, 20, 50, 63, 64, 100, 0x100, 0x200, 0x400};
  for (std::size_t k = 1; k < 16; ++k) cuts.push_back(size * k / 16);
  cuts.push_back(size - 1);
  for (std::size_t cut : cuts) {
    std::string path = dir.write("cut" + std::to_string(cut) + suffix, original.substr(0, cut));
    HostResult result = glimra_test::run_program(GLIMRA_HOST_PATH, {path}, limit_memory);
    expect_refused(result, path, "", "cut at " + std::to_string(cut));
  }
}

TEST(HostileElf, TruncatedFilesAreRefused) {
  std::string elf = read_sample(native);
  if (elf.empty()) GTEST_SKIP() << "gcc cannot build the sample";
  check_truncations(elf, "");
}

TEST(HostileElf, CorruptHeadersAreRefusedBeforeAnythingIsAllocated) {
  std::string elf = read_sample(native);
  if (elf.empty()) GTEST_SKIP() << "gcc cannot build the sample";
  const std::vector<Corruption> corruptions = {
      {"class", [](std::string& b) { b[EI_CLASS] = 7; }, "unsupported ELF class 7 at file offset 0x4"},
      {"encoding", [](std::string& b) { b[EI_DATA] = 9; }, "unsupported ELF data encoding 9"},
      {"machine", [](std::string& b) { poke<std::uint16_t>(b, 0x12, 0x1234); },
       "unsupported machine 4660 for ELF class 64 at file offset 0x12"},
      {"object", [](std::string& b) { poke<std::uint16_t>(b, 0x10, ET_REL); },
       "relocatable object files are not supported"},
      {"shoff", [](std::string& b) { poke<std::uint64_t>(b, 0x28, 0xFFFFFFFFFFFF0000ull); },
       "section header table at file offset 0xffffffffffff0000 lies past the end of the file"},
      {"shnum", [](std::string& b) { poke<std::uint16_t>(b, 0x3C, 0xFFF0); },
       "with 65520 entries runs past the end of the file"},
      // Extended numbering: the count lives in section 0's size field.
      {"shnum_huge",
       [](std::string& b) {
         poke<std::uint16_t>(b, 0x3C, 0);
         poke<std::uint64_t>(b, peek<std::uint64_t>(b, 0x28) + 32, 1ull << 40);
       },
       "with 1099511627776 entries runs past the end of the file"},
      {"shentsize", [](std::string& b) { poke<std::uint16_t>(b, 0x3A, 12); },
       "section header entry size 12 at file offset 0x3a is not 64"},
      {"shstrndx", [](std::string& b) { poke<std::uint16_t>(b, 0x3E, 0x7000); },
       "section name table index 28672"},
      {"phnum", [](std::string& b) { poke<std::uint16_t>(b, 0x38, 0xFF00); },
       "program header table at file offset 0x40 with 65280 entries runs past the end"},
      {"text_offset",
       [](std::string& b) {
         std::size_t at = elf_section_header(b, 0, ".text");
         poke<std::uint64_t>(b, at + offsetof(Elf64_Shdr, sh_offset), 0x7FFFFFFF);
       },
       ".text (header at file offset"},
      {"text_address",
       [](std::string& b) {
         std::size_t at = elf_section_header(b, 0, ".text");
         poke<std::uint64_t>(b, at + offsetof(Elf64_Shdr, sh_addr), 0xFFFFFFFFFFFFFF00ull);
       },
       "do not fit 64-bit addresses"},
      {"symbol_entry",
       [](std::string& b) {
         std::size_t at = elf_section_header(b, SHT_SYMTAB);
         poke<std::uint64_t>(b, at + offsetof(Elf64_Shdr, sh_entsize), 7);
       },
       "symbol entry size 7 is not 24"},
      {"eh_frame_length",
       [](std::string& b) {
         std::size_t at = elf_section_header(b, 0, ".eh_frame");
         auto sh = peek<Elf64_Shdr>(b, at);
         poke<std::uint32_t>(b, sh.sh_offset, 0xFFFFFF00u);
       },
       "corrupt .eh_frame: entry at file offset"},
  };
  check_corruptions(elf, corruptions, "");
}

TEST(HostilePe, TruncatedFilesAreRefused) {
  std::string pe = read_sample(mingw64);
  if (pe.empty()) GTEST_SKIP() << "x86_64-w64-mingw32-gcc is not installed";
  check_truncations(pe, ".exe");
}

// Offsets in the PE file: e_lfanew at 0x3c; the COFF header follows "PE\0\0".
std::size_t pe_at(const std::string& b) { return peek<std::uint32_t>(b, 0x3C); }
std::size_t first_section(const std::string& b) {
  return pe_at(b) + 24 + peek<std::uint16_t>(b, pe_at(b) + 20);
}

TEST(HostilePe, CorruptHeadersAreRefusedBeforeAnythingIsAllocated) {
  std::string pe = read_sample(mingw64);
  if (pe.empty()) GTEST_SKIP() << "x86_64-w64-mingw32-gcc is not installed";
  const std::vector<Corruption> corruptions = {
      {"lfanew", [](std::string& b) { poke<std::uint32_t>(b, 0x3C, 0x7FFFFFF0); },
       "PE header offset 0x7ffffff0 at file offset 0x3c lies past the end of the file"},
      {"signature", [](std::string& b) { b[pe_at(b) + 1] = 'X'; }, "missing PE signature at file offset"},
      {"machine", [](std::string& b) { poke<std::uint16_t>(b, pe_at(b) + 4, 0x1C4); },
       "unsupported machine 0x1c4"},
      {"sections", [](std::string& b) { poke<std::uint16_t>(b, pe_at(b) + 6, 0xFFFF); },
       "truncated section table at file offset"},
      {"symbols", [](std::string& b) { poke<std::uint32_t>(b, pe_at(b) + 16, 0xFFFFFFFF); },
       "COFF symbol table at file offset"},
      {"optional_size", [](std::string& b) { poke<std::uint16_t>(b, pe_at(b) + 20, 10); },
       "is too short for a PE32+ header"},
      {"magic", [](std::string& b) { poke<std::uint16_t>(b, pe_at(b) + 24, 0x999); },
       "unknown optional header magic 0x999"},
      {"raw_data", [](std::string& b) { poke<std::uint32_t>(b, first_section(b) + 20, 0x7FFFFF00); },
       "section 1 .text (header at file offset"},
      {"pdata_size",
       [](std::string& b) {
         // Data directory 3 (exceptions) of a PE32+ header.
         poke<std::uint32_t>(b, pe_at(b) + 24 + 112 + 3 * 8 + 4, 0x7FFFFFFF);
       },
       "exception directory (.pdata)"},
  };
  check_corruptions(pe, corruptions, ".exe");
}

}  // namespace
