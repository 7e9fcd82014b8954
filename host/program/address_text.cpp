#include "host/program/address_text.h"

#include <algorithm>
#include <charconv>
#include <vector>

#include "host/listing/numbers.h"
#include "host/program/nearest_word.h"

namespace glimra_host {

namespace {

bool all_of(std::string_view text, bool (*test)(char)) {
  return !text.empty() && std::all_of(text.begin(), text.end(), test);
}
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_decimal_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

std::optional<std::uint64_t> parse_address_number(std::string_view text, BareDigits digits) {
  if (digits == BareDigits::Hexadecimal && all_of(text, is_hex_digit)) {
    std::uint64_t value = 0;
    auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
  }
  return parse_number(text);
}

// Appended piece by piece: GCC 12's string concatenation warns of an
// overlap that cannot happen (-Wrestrict) in the MinGW and i686 builds.
std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  out += text;
  out += '"';
  return out;
}

// The functions that carry NAME, by index.
std::vector<std::size_t> functions_named(const Database& db, std::string_view name) {
  std::vector<std::size_t> found;
  if (name.empty()) return found;  // a function without a name is named by no text
  for (std::size_t i = 0; i < db.functions.size(); ++i)
    if (db.functions[i].name == name) found.push_back(i);
  return found;
}

// Up to three names of the database nearest to NAME, nearest first; only
// names near enough to be a likely misspelling.
std::vector<std::string> nearest_names(const Database& db, std::string_view name) {
  const std::string word(name);
  std::vector<std::pair<std::size_t, std::string>> candidates;
  for (const Function& f : db.functions) {
    if (f.name.empty()) continue;
    // No name further than two edits can be near; the length tells cheaply.
    std::size_t length_gap =
        f.name.size() > word.size() ? f.name.size() - word.size() : word.size() - f.name.size();
    if (length_gap > 2) continue;
    std::size_t distance = edit_distance(word, f.name);
    if (distance <= 2 && 2 * distance < word.size()) candidates.emplace_back(distance, f.name);
  }
  std::sort(candidates.begin(), candidates.end());
  candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
  std::vector<std::string> names;
  for (const auto& [distance, candidate] : candidates) {
    if (names.size() == 3) break;
    names.push_back(candidate);
  }
  return names;
}

// The function NAME names, by index; or an error that explains why not.
std::optional<std::size_t> function_by_name(const Database& db, std::string_view name, std::string& error) {
  std::vector<std::size_t> found = functions_named(db, name);
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    error = "no function is named " + quoted(name);
    std::vector<std::string> likely = nearest_names(db, name);
    for (std::size_t i = 0; i < likely.size(); ++i)
      error += (i == 0 ? "; did you mean " : ", ") + quoted(likely[i]);
    if (!likely.empty()) error += "?";
    return std::nullopt;
  }
  error = std::to_string(found.size()) + " functions are named " + quoted(name) + ", at ";
  for (std::size_t i = 0; i < found.size() && i < 8; ++i)
    error += (i == 0 ? "" : ", ") + hex_number(db.functions[found[i]].start);
  if (found.size() > 8) error += ", ...";
  error += "; give one of the addresses";
  return std::nullopt;
}

// Why TEXT, which is no number and no function's name, is not an address.
void unknown_address(const Database& db, std::string_view text, std::string& error) {
  // Names do not begin with a digit or a sign: such a text was meant as a number.
  const bool number_like = text.empty() || is_decimal_digit(text[0]) || text[0] == '-' || text[0] == '+';
  if (number_like) {
    error =
        quoted(text) + " is not an address (0x and hexadecimal digits, decimal digits, or a function's name)";
    return;
  }
  function_by_name(db, text, error);
  if (all_of(text, is_hex_digit) && nearest_names(db, text).empty())
    error = quoted(text) + " is neither a decimal address nor a function's name; write 0x" +
            std::string(text) + " for hexadecimal";
}

}  // namespace

bool is_address_number(std::string_view text, BareDigits digits) {
  return parse_address_number(text, digits).has_value();
}

std::optional<std::uint64_t> resolve_address(const Database& db, std::string_view text, BareDigits digits,
                                             std::string& error) {
  if (auto number = parse_address_number(text, digits)) return number;
  // A whole name first: names may hold '+' (operator+).
  if (!functions_named(db, text).empty()) {
    auto index = function_by_name(db, text, error);
    if (!index) return std::nullopt;
    return db.functions[*index].start;
  }
  std::size_t plus = text.rfind('+');
  if (plus != std::string_view::npos && plus > 0) {
    auto offset = parse_address_number(text.substr(plus + 1), digits);
    if (offset) {
      auto index = function_by_name(db, text.substr(0, plus), error);
      if (!index) return std::nullopt;
      return db.functions[*index].start + *offset;
    }
  }
  unknown_address(db, text, error);
  return std::nullopt;
}

std::optional<AddressRange> resolve_range(const Database& db, std::string_view text, BareDigits digits,
                                          std::string& error) {
  if (!functions_named(db, text).empty()) {
    auto index = function_by_name(db, text, error);
    if (!index) return std::nullopt;
    return AddressRange{db.functions[*index].start, db.functions[*index].end};
  }
  std::string first_error;
  bool split = false;
  for (std::size_t dash = text.find('-'); dash != std::string_view::npos; dash = text.find('-', dash + 1)) {
    split = true;
    std::string side_error;
    auto start = resolve_address(db, text.substr(0, dash), digits, side_error);
    std::optional<std::uint64_t> end;
    if (start) end = resolve_address(db, text.substr(dash + 1), digits, side_error);
    if (start && end) return AddressRange{*start, *end, dash};
    if (first_error.empty()) first_error = side_error;
  }
  if (!split) {
    // One word without a dash: a name that no function carries, or not a range.
    if (is_address_number(text, digits)) {
      error = quoted(text) + " is not a range START-END or a function's name";
      return std::nullopt;
    }
    unknown_address(db, text, error);
    return std::nullopt;
  }
  error = first_error;
  return std::nullopt;
}

std::optional<std::string> decimal_address_note(std::string_view text) {
  if (!all_of(text, is_decimal_digit)) return std::nullopt;
  const bool leading_zero = text.size() > 1 && text[0] == '0';
  if (!leading_zero && text.size() != 8 && text.size() != 16) return std::nullopt;
  auto value = parse_number(text);
  if (!value) return std::nullopt;
  // The same digits read as hexadecimal, without their leading zeros.
  std::string_view digits = text;
  while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
  std::string note = "read as decimal ";
  append_decimal(note, *value);
  note += " = " + hex_number(*value) + "; write 0x" + std::string(digits) + " for hexadecimal";
  return note;
}

}  // namespace glimra_host
