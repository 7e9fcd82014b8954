// Binaries whose headers claim huge counts or sizes: glimra-host refuses them
// with one clear line, or loads what is really there, and never allocates
// for the claim. The inputs are the small ELF and PE files of the fuzz
// corpus with one header field changed.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "tests/hostile/measured_run.h"
#include "tests/hostile/memory_bound.h"
#include "tests/support/temp_dir.h"

namespace {

using Bytes = std::string;

const std::string corpus = std::string(GLIMRA_SOURCE_DIR) + "/fuzz/corpus/";

std::uint64_t get(const Bytes& b, std::size_t at, unsigned width) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(b.at(at + i))) << (8 * i);
  return value;
}

void put(Bytes& b, std::size_t at, unsigned width, std::uint64_t value) {
  for (unsigned i = 0; i < width; ++i) b.at(at + i) = static_cast<char>(value >> (8 * i));
}

// ELF64, little-endian: where the header of the section with this name is.
std::size_t elf_section(const Bytes& b, const std::string& name) {
  const std::size_t shoff = get(b, 0x28, 8);
  const std::size_t shnum = get(b, 0x3c, 2);
  const std::size_t names = get(b, shoff + 64 * get(b, 0x3e, 2) + 0x18, 8);
  for (std::size_t i = 0; i < shnum; ++i) {
    const std::size_t header = shoff + 64 * i;
    if (std::strcmp(b.c_str() + names + get(b, header, 4), name.c_str()) == 0) return header;
  }
  throw std::runtime_error("no section " + name);
}

// PE: the COFF file header, the optional header, and a section's header.
std::size_t pe_coff(const Bytes& b) { return get(b, 0x3c, 4) + 4; }
std::size_t pe_optional(const Bytes& b) { return pe_coff(b) + 20; }
std::size_t pe_section(const Bytes& b, const std::string& name) {
  const std::size_t count = get(b, pe_coff(b) + 2, 2);
  const std::size_t table = pe_optional(b) + get(b, pe_coff(b) + 16, 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (b.compare(table + 40 * i, name.size(), name) == 0) return table + 40 * i;
  }
  throw std::runtime_error("no section " + name);
}

struct Claim {
  const char* name;
  const char* seed;  // file in the fuzz corpus
  void (*change)(Bytes& file);
  bool may_load;  // loading what is really there is right too
};

constexpr std::uint64_t huge = std::uint64_t{1} << 40;
constexpr std::uint32_t SHT_NOBITS = 8;
constexpr std::uint32_t SHT_NULL = 0;
constexpr std::uint64_t SHF_ALLOC_EXEC = 0x2 | 0x4;

const Claim claims[] = {
    {"elf_section_count", "fuzz_elf/x86_64_symbols.elf", [](Bytes& b) { put(b, 0x3c, 2, 0xffff); }, false},
    {"elf_extended_section_count", "fuzz_elf/x86_64_symbols.elf",
     [](Bytes& b) {
       put(b, 0x3c, 2, 0);
       put(b, get(b, 0x28, 8) + 0x20, 8, 0xffffffffu);
     },
     false},
    // The sections give the ranges; a reader may leave the segments unread.
    {"elf_segment_count", "fuzz_elf/x86_64_symbols.elf", [](Bytes& b) { put(b, 0x38, 2, 0xffff); }, true},
    {"elf_symbol_table_size", "fuzz_elf/x86_64_symbols.elf",
     [](Bytes& b) { put(b, elf_section(b, ".symtab") + 0x20, 8, huge); }, false},
    {"elf_string_table_size", "fuzz_elf/x86_64_symbols.elf",
     [](Bytes& b) { put(b, elf_section(b, ".strtab") + 0x20, 8, huge); }, false},
    {"elf_code_size", "fuzz_elf/x86_64_symbols.elf",
     [](Bytes& b) { put(b, elf_section(b, ".text") + 0x20, 8, huge); }, false},
    {"elf_code_without_bytes", "fuzz_elf/x86_64_symbols.elf",
     [](Bytes& b) {
       const std::size_t text = elf_section(b, ".text");
       put(b, text + 4, 4, SHT_NOBITS);
       put(b, text + 0x20, 8, huge);
     },
     true},
    {"elf_inactive_section_as_code", "fuzz_elf/x86_64_symbols.elf",
     [](Bytes& b) {
       const std::size_t symtab = elf_section(b, ".symtab");
       put(b, symtab + 4, 4, SHT_NULL);
       put(b, symtab + 8, 8, SHF_ALLOC_EXEC);
       put(b, symtab + 0x10, 8, 0x10);
       put(b, symtab + 0x18, 8, 0x41e8);
       put(b, symtab + 0x20, 8, 0x4bc28100);
     },
     true},
    {"pe_section_count", "fuzz_pe/x64_symbols_pdata.exe", [](Bytes& b) { put(b, pe_coff(b) + 2, 2, 0xffff); },
     false},
    {"pe_symbol_count", "fuzz_pe/x64_symbols_pdata.exe",
     [](Bytes& b) { put(b, pe_coff(b) + 12, 4, 0x7fffffff); }, false},
    // Only raw data within the virtual size is loaded: both claim 4 GB.
    {"pe_raw_data_size", "fuzz_pe/x64_symbols_pdata.exe",
     [](Bytes& b) {
       put(b, pe_section(b, ".text") + 8, 4, 0xfffffe00u);
       put(b, pe_section(b, ".text") + 16, 4, 0xfffffe00u);
     },
     false},
    {"pe_code_virtual_size", "fuzz_pe/x64_symbols_pdata.exe",
     [](Bytes& b) { put(b, pe_section(b, ".text") + 8, 4, 0xfffff000u); }, true},
    {"pe_directory_count", "fuzz_pe/x64_symbols_pdata.exe",
     [](Bytes& b) { put(b, pe_optional(b) + 108, 4, 0xffffffffu); }, true},
    {"pe_exception_table_size", "fuzz_pe/x64_symbols_pdata.exe",
     [](Bytes& b) { put(b, pe_optional(b) + 112 + 3 * 8 + 4, 4, 0xfffffff0u); }, true},
};

// Outside the sanitizers, which reserve terabytes of address space for
// themselves, the host gets 4 GB of address space: an allocation for a
// claimed count fails there even where the system would overcommit.
void limit_address_space() {
#if !defined(__SANITIZE_ADDRESS__)
  const rlimit limit{std::uint64_t{4} << 30, std::uint64_t{4} << 30};
  setrlimit(RLIMIT_AS, &limit);
#endif
}

class HugeClaims : public ::testing::TestWithParam<Claim> {};

TEST_P(HugeClaims, RefusedOrLoadedWithoutAllocatingForTheClaim) {
  const Claim& claim = GetParam();
  glimra_test::TempDir dir;
  Bytes file = glimra_test::read_file(corpus + claim.seed);
  ASSERT_FALSE(file.empty()) << "missing " << claim.seed;
  claim.change(file);
  const std::string path = dir.write(claim.name, file);

  const auto run = glimra_test::run_host_measured({path}, dir.path(), limit_address_space);
  if (claim.may_load && run.status == 0) {
    EXPECT_EQ(run.err, "");
  } else {
    ASSERT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("glimra-host: " + path + ": ", 0), 0u) << run.err;
    ASSERT_FALSE(run.err.empty());
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "not one line: " << run.err;
  }
  EXPECT_LT(run.peak_rss, glimra_test::memory_bound(file.size())) << "peak RSS " << run.peak_rss;
}

INSTANTIATE_TEST_SUITE_P(Binaries, HugeClaims, ::testing::ValuesIn(claims),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
