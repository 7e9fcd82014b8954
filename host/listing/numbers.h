// Numbers as the host reads and writes them on its command line and in
// listings: "0x"/"0X" and hexadecimal digits, or decimal digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace glimra_host {

// The number the text spells, when it is one and fits 64 bits.
std::optional<std::uint64_t> parse_number(std::string_view text);

// Whether value fits an address of this width (32 or 64 bits).
inline bool fits_width(std::uint64_t value, unsigned bits) { return bits >= 64 || value >> bits == 0; }

// "0x" and lower-case hexadecimal digits.
std::string hex_number(std::uint64_t value);

// Appends "0x" and lower-case hexadecimal digits, or decimal digits.
void append_hex(std::string& out, std::uint64_t value);
void append_decimal(std::string& out, std::uint64_t value);

}  // namespace glimra_host
