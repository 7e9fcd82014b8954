/*
 * Turns listing text into a Database in one pass over the lines and a finishing step. The load
 * functions map, read or take the text and run a ListingParser over it, which cuts each line into
 * fields from the left and lets the handler of its directive check them and add to the tables.
 * What one line cannot settle waits for the finishing step: the order of items and functions,
 * items read before the range was known, and colours. The first check that fails records its
 * message and line, and false travels back up the calls to stop the load.
 */
#include "host/listing/listing_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <numeric>
#include <optional>

#include "host/listing/numbers.h"

namespace glimra_host {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A field of the line as a message shows it: at most 40 bytes, bytes that
// are not printable ASCII as \xHH.
std::string printable(std::string_view text) {
  static const char digits[] = "0123456789abcdef";
  std::string shown;
  for (std::size_t i = 0; i < text.size() && i < 40; ++i) {
    // Unsigned, so that a byte such as 0xE9 is not negative and its upper half can index digits.
    auto byte = static_cast<unsigned char>(text[i]);
    if (byte >= 0x20 && byte < 0x7F) {
      shown += static_cast<char>(byte);
    } else {
      shown += "\\x";
      shown += digits[byte >> 4];
      shown += digits[byte & 0xF];
    }
  }
  if (text.size() > 40) shown += "...";
  return shown;
}

// The result is -1 for any other character, so callers test the sign before they use the value.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The fields of one line, taken from left to right.
struct Fields {
  std::string_view line;
  std::size_t at = 0;

  void skip_blanks() {
    while (at < line.size() && is_blank(line[at])) ++at;
  }
  // Also moves to the next field: after false, line[at] is its first character, which parse_line
  // and text_field read directly.
  bool done() {
    skip_blanks();
    return at >= line.size();
  }
  // At the end of the line the word is empty, which is how number_field recognises a missing
  // field.
  std::string_view word() {
    skip_blanks();
    std::size_t begin = at;
    while (at < line.size() && !is_blank(line[at])) ++at;
    return line.substr(begin, at - begin);
  }
  // The rest of the line without the blanks around it.
  std::string_view rest() {
    // Only the blanks in front are consumed; at stays on the first character of what is returned.
    skip_blanks();
    std::size_t end = line.size();
    while (end > at && is_blank(line[end - 1])) --end;
    return line.substr(at, end - at);
  }
};

std::size_t count_lines(std::string_view text) {
  // Starts at 1 for a last line without a newline. Text that ends in a newline counts one line too
  // many, which does no harm when the number only sizes reservations.
  std::size_t lines = 1;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (const void* newline = std::memchr(at, '\n', static_cast<std::size_t>(end - at))) {
    ++lines;
    at = static_cast<const char*>(newline) + 1;
  }
  return lines;
}

// Large tables filled once from start to end: with huge pages they take a
// page fault every 2 MiB instead of every 4 KiB, a good part of a large load.
void prefer_huge_pages(void* start, std::size_t bytes) {
  constexpr std::uintptr_t huge = std::uintptr_t{2} << 20;
  if (bytes < 4 * huge) return;
  // The start is rounded up and the end down, so only whole 2 MiB pages inside the table are
  // advised. A table of 16 MiB that starts at 3 MiB ends at 19 MiB, and the advice covers 4 MiB to
  // 18 MiB.
  auto first = (reinterpret_cast<std::uintptr_t>(start) + huge - 1) & ~(huge - 1);
  auto last = (reinterpret_cast<std::uintptr_t>(start) + bytes) & ~(huge - 1);
  // The result is ignored because this is only a hint: the table works the same with small pages.
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

struct ColourLine {
  // Colours are kept aside until all items are read, since a colour line may come before its item;
  // the line number serves the message if no item is found.
  std::uint64_t address;
  std::uint32_t colour;
  std::size_t line;
};

// Called now and then with how many bytes of the text have been parsed, so
// that a mapped file can give back the pages it no longer needs.
using ParsedUpTo = std::function<void(std::size_t bytes)>;

class ListingParser {
 public:
  // The parser keeps references, so db and error must outlive it.
  ListingParser(Database& db, ListingError& error) : db_(db), builder_(db), error_(error) {}

  bool run(std::string_view text, const ParsedUpTo& parsed_up_to);

 private:
  // Returns false so that a check can record its message and leave with one return statement.
  bool fail(std::string message) {
    error_.line = line_number_;
    error_.message = std::move(message);
    return false;
  }
  bool fail_at(std::size_t line, std::string message) {
    // Replaces the current line, so that checks made after the last line can still name the line
    // at fault; 0 stands for the file as a whole.
    line_number_ = line;
    return fail(std::move(message));
  }

  bool parse_line(std::string_view line);
  bool number_field(Fields& fields, const char* name, std::uint64_t& value);
  bool address_field(Fields& fields, const char* name, std::uint64_t& value);
  bool text_field(Fields& fields, const char* name, bool required, std::string_view& text);
  bool no_more_fields(Fields& fields);
  bool once(std::size_t& seen_on, const char* directive);

  bool parse_inf(Fields& fields);
  bool parse_entry(Fields& fields);
  bool parse_func(Fields& fields);
  bool parse_item(Fields& fields, ItemKind kind);
  bool parse_colour(Fields& fields);

  bool finish();
  bool sort_items();
  bool sort_functions();
  bool check_range();
  bool apply_colours();

  std::uint64_t max_address() const { return db_.bits == 32 ? 0xFFFFFFFFu : UINT64_MAX; }

  Database& db_;
  DatabaseBuilder builder_;
  ListingError& error_;
  std::size_t line_number_ = 0;
  std::string_view directive_;
  bool seen_directive_ = false;
  // For this and the next two fields 0 means not seen yet, which works because lines are counted
  // from 1.
  std::size_t bits_line_ = 0;
  std::size_t inf_line_ = 0;
  std::size_t entry_line_ = 0;
  // Once false it stays false, and sort_items then takes over the search for overlaps.
  bool items_sorted_ = true;
  bool functions_sorted_ = true;
  std::vector<std::size_t> item_lines_;      // line of each item, in file order
  std::vector<std::size_t> function_lines_;  // line of each function, in file order
  std::vector<ColourLine> colours_;
  std::vector<std::string_view> operands_;  // reused for every code line
  // text_field may return a view into this string, so such a text holds only until the next quoted
  // field is read.
  std::string scratch_;                     // unescaped quoted text
};

bool ListingParser::run(std::string_view text, const ParsedUpTo& parsed_up_to) {
  // Every item line is a line, and the operands are never longer than the
  // text: reserving that much spares the copies of growing tables, and pages
  // never touched cost no memory.
  std::size_t lines = count_lines(text);
  db_.items.reserve(lines);
  item_lines_.reserve(lines);
  db_.operand_blob.reserve(text.size());
  prefer_huge_pages(db_.items.data(), lines * sizeof(Item));
  prefer_huge_pages(item_lines_.data(), lines * sizeof(std::size_t));
  prefer_huge_pages(db_.operand_blob.data(), text.size());

  constexpr std::size_t report_every = std::size_t{64} << 20;
  std::size_t next_report = report_every;
  std::size_t at = 0;
  while (at < text.size()) {
    // Reports come between lines, so everything before at has been parsed when the callback hears
    // of it. The callback may be empty, as it is for text already in memory.
    if (at >= next_report && parsed_up_to) {
      parsed_up_to(at);
      next_report = at + report_every;
    }
    std::size_t newline = text.find('\n', at);
    std::string_view line;
    if (newline == std::string_view::npos) {
      line = text.substr(at);
      at = text.size();
    } else {
      line = text.substr(at, newline - at);
      // Drops the carriage return of a CRLF ending, which would otherwise become part of the last
      // field.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      at = newline + 1;
    }
    ++line_number_;
    if (!parse_line(line)) return false;
  }
  return finish();
}

bool ListingParser::parse_line(std::string_view line) {
  Fields fields{line};
  // done() has skipped the blanks, so an indented comment is recognised too. A # further along the
  // line is ordinary text.
  if (fields.done() || line[fields.at] == '#') return true;
  directive_ = fields.word();
  if (directive_ == "bits") {
    if (seen_directive_) {
      // once() is certain to fail here, because bits_line_ is set; it is called for its message
      // about the duplicate.
      if (bits_line_ != 0) return once(bits_line_, "bits");
      // Addresses are checked against db_.bits as they are read, so a width given later would
      // leave earlier lines checked against the wrong one.
      return fail("bits must come before any other directive");
    }
    seen_directive_ = true;
    bits_line_ = line_number_;
    std::uint64_t bits = 0;
    if (!number_field(fields, "the width", bits)) return false;
    if (bits != 32 && bits != 64) return fail("bits: the width must be 32 or 64");
    db_.bits = static_cast<unsigned>(bits);
    return no_more_fields(fields);
  }
  // Blank and comment lines return before this point, so they may stand before the bits line.
  seen_directive_ = true;
  if (directive_ == "code") return parse_item(fields, ItemKind::Code);
  if (directive_ == "data") return parse_item(fields, ItemKind::Data);
  if (directive_ == "colour") return parse_colour(fields);
  if (directive_ == "func") return parse_func(fields);
  if (directive_ == "inf") return parse_inf(fields);
  if (directive_ == "entry") return parse_entry(fields);
  return fail("unknown directive \"" + printable(directive_) + "\"");
}

bool ListingParser::number_field(Fields& fields, const char* name, std::uint64_t& value) {
  std::string_view word = fields.word();
  auto number = parse_number(word);
  if (!number) {
    std::string prefix = std::string(directive_) + ": ";
    if (word.empty()) return fail(prefix + "missing " + name);
    // Tell a number that is too large from one that is no number at all.
    std::string_view digits = word;
    int base = 10;
    // A bare "0x" stays decimal, fails on the x and is reported as a bad number.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
      digits.remove_prefix(2);
      base = 16;
    }
    // In decimal, 12ab fails because a counts as 10, so it is a bad number. 0x1ffffffffffffffff
    // has 17 valid digits, so the message says that it does not fit 64 bits.
    bool well_formed = std::all_of(digits.begin(), digits.end(), [&](char c) {
      int d = hex_digit(c);
      return d >= 0 && d < base;
    });
    if (well_formed) return fail(prefix + name + " " + printable(word) + " does not fit 64 bits");
    return fail(prefix + "bad number \"" + printable(word) + "\" for " + name);
  }
  value = *number;
  return true;
}

bool ListingParser::address_field(Fields& fields, const char* name, std::uint64_t& value) {
  if (!number_field(fields, name, value)) return false;
  // The value has already been stored when this check fails, so callers must not use it after
  // false.
  if (!fits_width(value, db_.bits))
    return fail(std::string(directive_) + ": address " + hex_number(value) + " does not fit " +
                std::to_string(db_.bits) + " bits");
  return true;
}

bool ListingParser::text_field(Fields& fields, const char* name, bool required, std::string_view& text) {
  // A missing optional field is a success with an empty text, the same result as an empty pair of
  // quotes.
  if (fields.done()) {
    text = {};
    if (required) return fail(std::string(directive_) + ": missing " + name);
    return true;
  }
  std::string_view line = fields.line;
  if (line[fields.at] != '"') {
    // An unquoted text is a view into the line itself; quotes or backslashes inside it are taken
    // as they are.
    text = fields.word();
    return true;
  }
  std::string prefix = std::string(directive_) + ": ";
  // A reference, so that reading the quoted text also moves the field position for whoever reads
  // next.
  std::size_t& at = fields.at;
  ++at;
  scratch_.clear();
  for (;;) {
    if (at >= line.size()) return fail(prefix + "quoted " + name + " is not closed");
    char c = line[at++];
    if (c == '"') break;
    if (c != '\\') {
      scratch_ += c;
      continue;
    }
    // A backslash as the last character has nothing to escape, and without this check the next
    // read would run past the line.
    if (at >= line.size()) return fail(prefix + "quoted " + name + " is not closed");
    char escaped = line[at++];
    if (escaped == '"' || escaped == '\\') {
      scratch_ += escaped;
    } else if (escaped == 't') {
      scratch_ += '\t';
    } else if (escaped == 'x' && at + 1 < line.size() && hex_digit(line[at]) >= 0 &&
               hex_digit(line[at + 1]) >= 0) {
      // The condition above has made sure of two hexadecimal digits: \x41 gives 4 * 16 + 1 = 65,
      // the letter A.
      scratch_ += static_cast<char>(hex_digit(line[at]) * 16 + hex_digit(line[at + 1]));
      at += 2;
    } else {
      // Show the escape with the hexadecimal digits that did follow it.
      std::size_t shown = 0;
      while (escaped == 'x' && shown < 2 && at + shown < line.size() && hex_digit(line[at + shown]) >= 0)
        ++shown;
      // at - 1 is the character after the backslash. For \x4g one digit follows the x, so the
      // message shows \x4.
      return fail(prefix + "bad escape \"\\" + printable(line.substr(at - 1, 1 + shown)) + "\" in " + name);
    }
  }
  // Without this check the tail of "abc"def would be taken for the next field.
  if (at < line.size() && !is_blank(line[at]))
    return fail(prefix + "no blank after the closing quote of " + name);
  // The view points into scratch_, so a handler must use or copy the text before it reads another
  // quoted field.
  text = scratch_;
  return true;
}

bool ListingParser::no_more_fields(Fields& fields) {
  if (fields.done()) return true;
  return fail(std::string(directive_) + ": extra field \"" + printable(fields.rest()) + "\"");
}

bool ListingParser::once(std::size_t& seen_on, const char* directive) {
  if (seen_on != 0)
    return fail(std::string("duplicate ") + directive + " line (first on line " + std::to_string(seen_on) +
                ")");
  // Recorded even if the rest of the line turns out to be wrong, which does not matter because the
  // load then stops.
  seen_on = line_number_;
  return true;
}

bool ListingParser::parse_inf(Fields& fields) {
  if (!once(inf_line_, "inf")) return false;
  // Both values go straight into the database before they are compared, so a failure leaves them
  // there.
  if (!address_field(fields, "LOW", db_.low) || !address_field(fields, "END", db_.end)) return false;
  // LOW equal to END is accepted and describes an empty range.
  if (db_.low > db_.end)
    return fail("inf: LOW " + hex_number(db_.low) + " is above END " + hex_number(db_.end));
  return no_more_fields(fields);
}

bool ListingParser::parse_entry(Fields& fields) {
  if (!once(entry_line_, "entry")) return false;
  std::uint64_t address = 0;
  if (!address_field(fields, "ADDR", address)) return false;
  db_.entry = address;
  return no_more_fields(fields);
}

bool ListingParser::parse_func(Fields& fields) {
  Function function;
  std::string_view name;
  // The conditions run from left to right and stop at the first failure, so they must stand in the
  // order of the fields on the line.
  if (!address_field(fields, "START", function.start) || !address_field(fields, "END", function.end) ||
      !text_field(fields, "NAME", false, name))
    return false;
  if (function.end <= function.start)
    return fail("func: END " + hex_number(function.end) + " is not above START " +
                hex_number(function.start));
  if (!no_more_fields(fields)) return false;
  function.name = name;
  // Comparing with the previous function is enough while starts ascend. After 0x10 to 0x20, a
  // start of 0x18 overlaps, while 0x20 is accepted because END is exclusive. A lower start only
  // clears the flag, and sort_functions compares them all later.
  if (!db_.functions.empty() && function.start < db_.functions.back().start) functions_sorted_ = false;
  else if (!db_.functions.empty() && function.start < db_.functions.back().end)
    return fail("overlapping functions at " + hex_number(function.start));
  db_.functions.push_back(std::move(function));
  // Must stay parallel to db_.functions, since sort_functions looks up lines by function index.
  function_lines_.push_back(line_number_);
  return true;
}

bool ListingParser::parse_item(Fields& fields, ItemKind kind) {
  std::uint64_t start = 0;
  std::uint64_t size = 0;
  if (!address_field(fields, "ADDR", start) || !number_field(fields, "SIZE", size)) return false;
  std::string_view text;
  if (kind == ItemKind::Code) {
    if (!text_field(fields, "MNEMONIC", true, text)) return false;
    // Everything after the mnemonic is operands, so a code line has no check for extra fields. The
    // operands are views into the line and are handed to the builder before the next line reuses
    // the vector.
    split_operands(fields.rest(), operands_);
  } else {
    if (!text_field(fields, "TEXT", false, text) || !no_more_fields(fields)) return false;
  }
  if (size == 0) return fail("item of size 0 at " + hex_number(start));
  // Compared by subtraction because start + size could wrap. With 32 bits, an item at 0xFFFFFFF0
  // may have size 15, which ends at 0xFFFFFFFF, but not 16. Later sums of start and size rely on
  // this check.
  if (size > max_address() - start)
    return fail("item at " + hex_number(start) + " of size " + std::to_string(size) + " ends beyond the " +
                std::to_string(db_.bits) + "-bit address space");
  // start is compared with db_.end first, so the subtraction cannot go below zero. Without an inf
  // line so far, the item is left to check_range.
  if (inf_line_ != 0 && (start < db_.low || start > db_.end || size > db_.end - start))
    return fail("item at " + hex_number(start) + " is outside [" + hex_number(db_.low) + ", " +
                hex_number(db_.end) + ")");
  // In ascending order without overlaps the last item reaches furthest, so it is the only one to
  // compare with. After the first item out of order this no longer holds and the comparison is
  // left to sort_items.
  if (!db_.items.empty() && items_sorted_) {
    const Item& last = db_.items.back();
    if (start < last.start) items_sorted_ = false;
    else if (start < last.start + last.size) return fail("overlapping items at " + hex_number(start));
  }
  if (kind == ItemKind::Code) builder_.add_code(start, size, text, operands_);
  else builder_.add_data(start, size, text);
  // Must stay parallel to db_.items, because later checks find the line of an item by its index.
  item_lines_.push_back(line_number_);
  return true;
}

bool ListingParser::parse_colour(Fields& fields) {
  std::uint64_t address = 0;
  std::uint64_t colour = 0;
  if (!address_field(fields, "ADDR", address) || !number_field(fields, "COLOUR", colour)) return false;
  // The limit also makes the cast to 32 bits below lossless.
  if (colour > 0xFFFFFF) return fail("colour: " + hex_number(colour) + " is not a colour (0 to 0xffffff)");
  if (!no_more_fields(fields)) return false;
  colours_.push_back({address, static_cast<std::uint32_t>(colour), line_number_});
  return true;
}

bool ListingParser::finish() {
  // Sorting comes first: the range below is taken from the first and last item, and items must be
  // in their final places before colours are applied.
  if (!sort_items() || !sort_functions()) return false;
  if (inf_line_ == 0) {
    // Without items there is no address to derive a range from. A listing with an inf line may
    // have no items at all.
    if (db_.items.empty()) return fail_at(0, "no items and no inf line");
    db_.low = db_.items.front().start;
    // The last item by address also ends last, because overlaps have been ruled out.
    db_.end = db_.items.back().start + db_.items.back().size;
  } else if (!check_range()) {
    return false;
  }
  return apply_colours();
}

// Puts items given out of address order in order, then looks for overlaps.
// Of several overlaps, the one reported is the one whose later line comes first.
bool ListingParser::sort_items() {
  if (items_sorted_) return true;
  // Indices are sorted instead of items, so that one order can rearrange the items, their lines
  // and their operand spans alike.
  std::vector<std::size_t> order(db_.items.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so items with equal starts stay in file order.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return db_.items[a].start < db_.items[b].start; });
  std::size_t worst_line = 0;
  std::uint64_t worst_address = 0;
  // Items that are out of order number at least two, so order[0] exists. Comparing with the
  // neighbour alone would miss overlaps: with 0x10 to 0x40, 0x20 to 0x28 and 0x30 to 0x38, the
  // third is clear of the second but lies inside the first.
  std::size_t reach = order[0];  // the item reaching furthest so far
  for (std::size_t k = 1; k < order.size(); ++k) {
    const Item& item = db_.items[order[k]];
    const Item& before = db_.items[reach];
    if (item.start < before.start + before.size) {
      // Of the two items that overlap, the one further down the file takes the blame.
      std::size_t later = item_lines_[order[k]] > item_lines_[reach] ? order[k] : reach;
      if (worst_line == 0 || item_lines_[later] < worst_line) {
        worst_line = item_lines_[later];
        worst_address = db_.items[later].start;
      }
    }
    if (item.start + item.size > before.start + before.size) reach = order[k];
  }
  if (worst_line != 0) return fail_at(worst_line, "overlapping items at " + hex_number(worst_address));
  // The tables are rearranged only after the overlap check, which needs items and item_lines_ in
  // their file order.
  ItemTable sorted;
  sorted.reserve(order.size());
  std::vector<std::size_t> lines;
  lines.reserve(order.size());
  for (std::size_t index : order) {
    sorted.push_back(db_.items[index]);
    lines.push_back(item_lines_[index]);
  }
  if (!db_.stored_operands.empty()) {
    // Gives items without a stored span an empty default one, so that every index in order is
    // valid below.
    db_.stored_operands.resize(db_.items.size());
    std::vector<OperandSpan> spans;
    spans.reserve(order.size());
    for (std::size_t index : order) spans.push_back(db_.stored_operands[index]);
    db_.stored_operands = std::move(spans);
  }
  db_.items = std::move(sorted);
  item_lines_ = std::move(lines);
  return true;
}

bool ListingParser::sort_functions() {
  if (functions_sorted_) return true;
  // The same sweep as in sort_items, with the end of a function given directly instead of as start
  // plus size.
  std::vector<std::size_t> order(db_.functions.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return db_.functions[a].start < db_.functions[b].start;
  });
  std::size_t worst_line = 0;
  std::uint64_t worst_address = 0;
  std::size_t reach = order[0];
  for (std::size_t k = 1; k < order.size(); ++k) {
    const Function& function = db_.functions[order[k]];
    const Function& before = db_.functions[reach];
    if (function.start < before.end) {
      std::size_t later = function_lines_[order[k]] > function_lines_[reach] ? order[k] : reach;
      if (worst_line == 0 || function_lines_[later] < worst_line) {
        worst_line = function_lines_[later];
        worst_address = db_.functions[later].start;
      }
    }
    if (function.end > before.end) reach = order[k];
  }
  if (worst_line != 0) return fail_at(worst_line, "overlapping functions at " + hex_number(worst_address));
  std::vector<Function> sorted;
  sorted.reserve(order.size());
  // Moving is fine because order holds each index exactly once and the messages that needed the
  // old table have been built.
  for (std::size_t index : order) sorted.push_back(std::move(db_.functions[index]));
  db_.functions = std::move(sorted);
  return true;
}

// Items read before the inf line were not checked against it when read.
bool ListingParser::check_range() {
  // The size of the table stands for no item found.
  std::size_t worst = db_.items.size();
  for (std::size_t i = 0; i < db_.items.size(); ++i) {
    const Item& item = db_.items[i];
    bool inside = item.start >= db_.low && item.start <= db_.end && item.size <= db_.end - item.start;
    // Items may have been sorted by address, so the loop goes on to the end to find the one whose
    // line comes first in the file.
    if (!inside && (worst == db_.items.size() || item_lines_[i] < item_lines_[worst])) worst = i;
  }
  if (worst == db_.items.size()) return true;
  return fail_at(item_lines_[worst], "item at " + hex_number(db_.items[worst].start) + " is outside [" +
                                         hex_number(db_.low) + ", " + hex_number(db_.end) + ")");
}

bool ListingParser::apply_colours() {
  for (const ColourLine& colour : colours_) {
    // The address may lie anywhere inside an item, not only at its start. If several lines colour
    // the same item, the last one in the file wins.
    auto index = item_index_holding(db_, colour.address);
    if (!index) return fail_at(colour.line, "colour at " + hex_number(colour.address) + " is on no item");
    db_.items[*index].colour = colour.colour;
  }
  return true;
}

// The whole file: mapped when it is a regular file, read otherwise.
class FileText {
 public:
  ~FileText() {
    if (mapped_ != nullptr) munmap(mapped_, size_);
  }
  bool open(const std::string& path, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      error = path + ": cannot open: " + std::strerror(errno);
      return false;
    }
    // The mapping outlives the descriptor, so it can be closed right away. adopt builds its
    // message before the close, which could change errno.
    bool ok = adopt(fd, path, error);
    ::close(fd);
    return ok;
  }
  // Takes the text from a descriptor that stays open and stays the caller's.
  bool adopt(int fd, const std::string& path, std::string& error) {
    bool ok = load(fd);
    if (!ok) error = path + ": cannot read: " + std::strerror(errno);
    return ok;
  }
  // The view is valid only as long as this object lives.
  std::string_view text() const {
    if (mapped_ != nullptr) return {static_cast<const char*>(mapped_), size_};
    return read_;
  }
  // The first bytes of the text are no longer needed: a mapped file's pages
  // for them can go (they are read again from the file should anyone look).
  void release(std::size_t bytes) {
    if (mapped_ == nullptr) return;
    std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounded down to whole pages, so the page still being parsed stays: with pages of 4096 bytes,
    // 10000 bytes parsed give 8192.
    std::size_t whole = bytes / page * page;
    // Starts where the last release ended, so each page is given back once.
    if (whole > released_) madvise(static_cast<char*>(mapped_) + released_, whole - released_, MADV_DONTNEED);
    released_ = std::max(released_, whole);
  }

 private:
  bool load(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    // A mapping cannot have length 0, and some special files report size 0 although they have
    // content, so those are read instead.
    if (S_ISREG(info.st_mode) && info.st_size > 0) {
      void* map = mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      // A mapping that fails is no error: control falls through to the read loop.
      if (map != MAP_FAILED) {
        mapped_ = map;
        size_ = static_cast<std::size_t>(info.st_size);
        madvise(mapped_, size_, MADV_SEQUENTIAL);
        return true;
      }
    }
    char buffer[1 << 16];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n == 0) return true;
      if (n < 0) {
        // A signal interrupted the read before any data came, so it is tried again.
        if (errno == EINTR) continue;
        return false;
      }
      read_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void* mapped_ = nullptr;
  std::size_t size_ = 0;
  std::size_t released_ = 0;
  std::string read_;
};

}  // namespace

// The operands are views into text, so text must outlive them. In "[a, b], c" the first comma
// stands at depth 1 and is passed over, giving "[a, b]" and "c".
void split_operands(std::string_view text, std::vector<std::string_view>& operands) {
  operands.clear();
  auto trimmed = [](std::string_view part) {
    while (!part.empty() && is_blank(part.front())) part.remove_prefix(1);
    while (!part.empty() && is_blank(part.back())) part.remove_suffix(1);
    return part;
  };
  std::size_t first = 0;
  while (first < text.size() && is_blank(text[first])) ++first;
  // Blank text ends here; without this the last push below would add one empty operand.
  if (first == text.size()) return;
  int depth = 0;  // brackets of any kind; a stray closing one counts for nothing
  std::size_t begin = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '[' || c == '(' || c == '{') {
      ++depth;
    } else if (c == ']' || c == ')' || c == '}') {
      // Kinds are not matched with each other, so any closing bracket ends the innermost open one.
      if (depth > 0) --depth;
    } else if (c == ',' && depth == 0) {
      operands.push_back(trimmed(text.substr(begin, i - begin)));
      begin = i + 1;
    }
  }
  // Adds what follows the last comma, even if it is empty: "a," gives "a" and an empty operand.
  operands.push_back(trimmed(text.substr(begin)));
}

bool read_listing(std::string_view text, Database& db, ListingError& error) {
  // Emptied before parsing, so nothing from an earlier load remains among the new items.
  db = Database{};
  ListingParser parser(db, error);
  return parser.run(text, nullptr);
}

namespace {

// Builds db from the text; error names the file and the line.
bool parse_listing_text(std::string_view text, const std::string& path, Database& db, std::string& error,
                        const ParsedUpTo& parsed_up_to) {
  ListingError problem;
  db = Database{};
  ListingParser parser(db, problem);
  if (parser.run(text, parsed_up_to)) return true;
  error = path + ":" + (problem.line != 0 ? std::to_string(problem.line) + ":" : "") + " " + problem.message;
  return false;
}

}  // namespace

bool load_listing_descriptor(int fd, const std::string& path, Database& db, std::string& error) {
  // Declared here so that the mapping lasts until parsing is over, since the parser works on views
  // into it.
  FileText file;
  if (!file.adopt(fd, path, error)) return false;
  return parse_listing_text(file.text(), path, db, error, [&](std::size_t bytes) { file.release(bytes); });
}

bool load_listing_text(std::string_view text, const std::string& path, Database& db, std::string& error) {
  return parse_listing_text(text, path, db, error, nullptr);
}

bool load_listing_file(const std::string& path, Database& db, std::string& error) {
  FileText file;
  if (!file.open(path, error)) return false;
  // Parsed parts of a mapped file are released along the way, so a large listing need not stay in
  // memory whole.
  return parse_listing_text(file.text(), path, db, error, [&](std::size_t bytes) { file.release(bytes); });
}

}  // namespace glimra_host
