// The instruction sets a flat file can be loaded as (--raw ARCH), named once
// for the command line, its help and the loader. Needs no decoder, so every
// build of the host can read the names.
#pragma once

#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace glimra_host {

enum class RawArchitecture : std::uint8_t { X86, X86_64, Arm, Thumb, AArch64, Mips, Mipsel };

struct RawArchitectureName {
  RawArchitecture architecture;
  const char* name;  // as --raw takes it
  unsigned bits;     // the address width of the database it gives
};

inline constexpr RawArchitectureName raw_architectures[] = {
    {RawArchitecture::X86, "x86", 32},         {RawArchitecture::X86_64, "x86-64", 64},
    {RawArchitecture::Arm, "arm", 32},         {RawArchitecture::Thumb, "thumb", 32},
    {RawArchitecture::AArch64, "aarch64", 64}, {RawArchitecture::Mips, "mips", 32},
    {RawArchitecture::Mipsel, "mipsel", 32},
};

inline std::optional<RawArchitectureName> raw_architecture_named(std::string_view name) {
  for (const RawArchitectureName& entry : raw_architectures)
    if (name == entry.name) return entry;
  return std::nullopt;
}

// The names in order, separated by `separator`, the last two by `last`
// ("x86, x86-64, ... mips or mipsel").
inline std::string raw_architecture_list(std::string_view separator, std::string_view last) {
  std::string list;
  const std::size_t count = std::size(raw_architectures);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) list += i + 1 == count ? last : separator;
    list += raw_architectures[i].name;
  }
  return list;
}

}  // namespace glimra_host
