// Addresses as a user writes them: a number, a function's name, or a name
// and an offset. One grammar for every place that takes an address (the
// cursor and the selection on the command line, the go-to box of the
// interactive host):
//   ADDR   := NUMBER | NAME | NAME+NUMBER
//   RANGE  := ADDR-ADDR | NAME            (NAME: the function's [start, end))
//   NUMBER := 0x and hexadecimal digits, or decimal digits; where digits are
//             read as hexadecimal (the go-to box, as disassemblers read them),
//             hexadecimal digits with or without 0x.
// A text that reads as a number is a number, never a name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "host/kernel/database.h"

namespace glimra_host {

// How bare digits without 0x are read.
enum class BareDigits { Decimal, Hexadecimal };

struct AddressRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // the first address after the range
  // Where the text was split into START and END; npos for a function's name.
  std::size_t dash = std::string_view::npos;
};

// The address TEXT names in DB. On a problem returns nothing with error set
// to one sentence that does not name the option (the caller does): an
// unknown name with the nearest names the database has, or a name that
// several functions carry with their addresses.
std::optional<std::uint64_t> resolve_address(const Database& db, std::string_view text, BareDigits digits,
                                             std::string& error);

// The range TEXT names: START-END, either end by the address grammar, or a
// function's name for the function's range. Where names hold '-', the first
// split at which both ends resolve is taken.
std::optional<AddressRange> resolve_range(const Database& db, std::string_view text, BareDigits digits,
                                          std::string& error);

// Whether TEXT is a number by the grammar, with no database needed.
bool is_address_number(std::string_view text, BareDigits digits);

// For bare decimal digits that look like a hexadecimal address copied from
// nm or objdump (a leading zero, or 8 or 16 digits): a note such as
// "read as decimal 101810 = 0x18db2; write 0x101810 for hexadecimal".
std::optional<std::string> decimal_address_note(std::string_view text);

}  // namespace glimra_host
