/*
 * Converts between 64-bit values and their decimal or 0x text with from_chars and to_chars,
 * independent of the locale.
 */
#include "host/listing/numbers.h"

#include <charconv>

namespace glimra_host {

std::optional<std::uint64_t> parse_number(std::string_view text) {
  int base = 10;
  // A bare "0x" is too short to count as a prefix; it is parsed as decimal, stops at the x and is
  // refused.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  // from_chars would also take a sign; the listing and the options do not.
  if (text[0] == '-' || text[0] == '+') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  // Overflow sets error; trailing characters, as in "12z", leave end short of the text.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

void append_hex(std::string& out, std::uint64_t value) {
  char digits[2 + 16];
  digits[0] = '0';
  digits[1] = 'x';
  auto [end, error] = std::to_chars(digits + 2, digits + sizeof digits, value, 16);
  (void)error;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

void append_decimal(std::string& out, std::uint64_t value) {
  // The largest value, 18446744073709551615, fills all 20 places.
  char digits[20];
  auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
  (void)error;
  out.append(digits, static_cast<std::size_t>(end - digits));
}

std::string hex_number(std::uint64_t value) {
  std::string out;
  append_hex(out, value);
  return out;
}

}  // namespace glimra_host
