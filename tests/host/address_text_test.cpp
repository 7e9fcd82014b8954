// The address grammar: numbers, names, NAME+OFF and ranges, as the command
// line and the interactive host's go-to box read them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "host/program/address_text.h"

namespace {

using namespace glimra_host;

// Runs tables of texts through resolve_address, resolve_range and decimal_address_note, and
// compares the value each gives or, when it gives none, a part of its error message. The two
// resolvers look names up in the small database built here, while the note depends on the text
// alone. Rows are independent: each has its own error string, and SCOPED_TRACE puts its text into
// a failure report.
Database named_functions() {
  Database db;
  db.bits = 64;
  db.low = 0x1000;
  db.end = 0x2000;
  // The names are picked to collide with the grammar. "operator+" and "a-b" contain its
  // separators, "add" is also a hexadecimal number, "dup" stands at two addresses, and the
  // function at 0x1700 has no name, so that the empty text has something it must not match.
  db.functions = {{0x1000, 0x1100, "main"}, {0x1100, 0x1180, "read"}, {0x1180, 0x1200, "helper"},
                  {0x1200, 0x1280, "dup"},  {0x1300, 0x1380, "dup"},  {0x1400, 0x1480, "operator+"},
                  {0x1500, 0x1580, "a-b"},  {0x1600, 0x1680, "add"},  {0x1700, 0x1780, ""}};
  return db;
}

struct AddressCase {
  const char* text;
  BareDigits digits;
  std::optional<std::uint64_t> value;
  // Only searched for within the message, so a row may quote just the words that matter. Rows with
  // a value leave it empty and it is not read.
  const char* error;  // a part of the message, when there is no value
};

TEST(AddressText, ResolvesNumbersNamesAndOffsets) {
  const Database db = named_functions();
  const auto dec = BareDigits::Decimal, hex = BareDigits::Hexadecimal;
  const AddressCase cases[] = {
      {"0x1010", dec, 0x1010, ""},
      {"0X1010", dec, 0x1010, ""},
      {"4096", dec, 4096, ""},
      {"main", dec, 0x1000, ""},
      {"read+0x10", dec, 0x1110, ""},
      {"read+16", dec, 0x1110, ""},
      {"operator+", dec, 0x1400, ""},
      {"operator++0x4", dec, 0x1404, ""},
      {"add", dec, 0x1600, ""},
      // In the go-to box digits are hexadecimal, and a text that reads as a
      // number is one: "add" is 0xadd there.
      {"1010", hex, 0x1010, ""},
      {"deadbeef", hex, 0xdeadbeef, ""},
      {"add", hex, 0xadd, ""},
      {"main+10", hex, 0x1010, ""},
      {"mian", dec, std::nullopt, "no function is named \"mian\"; did you mean \"main\"?"},
      {"dup", dec, std::nullopt,
       "2 functions are named \"dup\", at 0x1200, 0x1300; give one of the addresses"},
      {"nosuch+0x10", dec, std::nullopt, "no function is named \"nosuch\""},
      {"", dec, std::nullopt, "\"\" is not an address"},
      {"12x", dec, std::nullopt,
       "\"12x\" is not an address (0x and hexadecimal digits, decimal digits, or a "
       "function's name)"},
      {"-1", dec, std::nullopt, "\"-1\" is not an address"},
      {"deadbeef", dec, std::nullopt, "write 0xdeadbeef for hexadecimal"},
      {"0xZZ", dec, std::nullopt, "\"0xZZ\" is not an address"},
      {"main+", dec, std::nullopt, "no function is named \"main+\""},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.digits == hex ? " (hex)" : ""));
    std::string error;
    auto value = resolve_address(db, c.text, c.digits, error);
    EXPECT_EQ(value, c.value) << error;
    if (!c.value) {
      // The message is checked only for rows without a value; what error holds after a success is
      // left open.
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

struct RangeCase {
  const char* text;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
  const char* error;
};

// A function alone gives its own start and end, but as the end of a range it counts by its start:
// "main-helper" ends at 0x1180, not at 0x1200. A full name wins over a split, so "a-b" is one
// function and "a-b-main" splits at its second hyphen. That last row runs from 0x1500 down to
// 0x1000: the order of the two ends is not checked at this level.
TEST(AddressText, ResolvesRangesAndFunctionsAsRanges) {
  const Database db = named_functions();
  const RangeCase cases[] = {
      {"0x1000-0x1010", std::pair<std::uint64_t, std::uint64_t>{0x1000, 0x1010}, ""},
      {"main", std::pair<std::uint64_t, std::uint64_t>{0x1000, 0x1100}, ""},
      {"main-helper", std::pair<std::uint64_t, std::uint64_t>{0x1000, 0x1180}, ""},
      {"read+4-0x1200", std::pair<std::uint64_t, std::uint64_t>{0x1104, 0x1200}, ""},
      {"a-b", std::pair<std::uint64_t, std::uint64_t>{0x1500, 0x1580}, ""},
      {"a-b-main", std::pair<std::uint64_t, std::uint64_t>{0x1500, 0x1000}, ""},
      {"main-nosuch", std::nullopt, "no function is named \"nosuch\""},
      {"0x1000", std::nullopt, "is not a range START-END or a function's name"},
      {"nosuch", std::nullopt, "no function is named \"nosuch\""},
      {"dup", std::nullopt, "2 functions are named \"dup\""},
  };
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    auto range = resolve_range(db, c.text, BareDigits::Decimal, error);
    // Must be an ASSERT: the lines below dereference c.range whenever range is set, which holds a
    // value only if both agree.
    ASSERT_EQ(range.has_value(), c.range.has_value()) << error;
    if (range) {
      EXPECT_EQ(range->start, c.range->first);
      EXPECT_EQ(range->end, c.range->second);
    } else {
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

// A note comes for a leading zero or for eight digits, as in "12345678", but not for a lone "0" or
// for the six digits of "101810". The suggested text drops leading zeros, so "0401000" yields
// 0x401000.
TEST(AddressText, NotesDecimalDigitsThatLookHexadecimal) {
  const struct {
    const char* text;
    const char* note;  // "" when there is none
  } cases[] = {
      {"0000000000101810", "read as decimal 101810 = 0x18db2; write 0x101810 for hexadecimal"},
      {"12345678", "read as decimal 12345678 = 0xbc614e; write 0x12345678 for hexadecimal"},
      {"0401000", "read as decimal 401000 = 0x61e68; write 0x401000 for hexadecimal"},
      {"101810", ""},
      {"0", ""},
      {"0x101810", ""},
      {"main", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto note = decimal_address_note(c.text);
    // No note compares as the empty string, which lets one column serve both kinds of row.
    EXPECT_EQ(note.value_or(""), c.note);
  }
}

}  // namespace
