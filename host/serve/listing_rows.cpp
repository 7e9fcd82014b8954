/*
 * Builds the JSON answers about items and functions by hand, with all text going through
 * append_json_string(). Rows are indices into db.items, and row_of_address() is the one place
 * where an address becomes a row, shared by the go-to box, function steps and the function list.
 * The binary searches over db.functions rely on its being sorted by start address.
 */
#include "host/serve/listing_rows.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <vector>

#include "host/program/address_text.h"
#include "host/serve/json_text.h"

namespace glimra_host {

namespace {

std::string hex(std::uint64_t value) {
  // 64 bits take at most 16 hexadecimal digits and the NUL.
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// The function that starts exactly at this address, if any.
const Function* function_starting_at(const Database& db, std::uint64_t address) {
  auto at = std::lower_bound(db.functions.begin(), db.functions.end(), address,
                             [](const Function& f, std::uint64_t a) { return f.start < a; });
  // The search gives the first function at or after the address, which may be a later one.
  if (at == db.functions.end() || at->start != address) return nullptr;
  return &*at;
}

// The host's texts are C strings: what the plug-in sees ends at a NUL.
std::string_view c_text_of(std::string_view text) {
  // find() gives npos when there is no NUL, and min() turns that into the whole length.
  return text.substr(0, std::min(text.find('\0'), text.size()));
}

bool holds_ignoring_case(std::string_view text, std::string_view part) {
  // Needed for nameless functions: searching an empty text for an empty part returns its end,
  // which would read as not found.
  if (part.empty()) return true;
  // tolower() is undefined for negative values, which a plain char above 0x7F may have.
  auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
  auto found = std::search(text.begin(), text.end(), part.begin(), part.end(),
                           [&](char a, char b) { return lower(a) == lower(b); });
  return found != text.end();
}

}  // namespace

std::string rows_json(const Database& db, SharedDecoder* decoder, const ColourSnapshot& colours,
                      std::size_t from, std::size_t count) {
  std::string out =
      "{\"version\":" + std::to_string(colours.version) + ",\"from\":" + std::to_string(from) + ",\"rows\":[";
  // A start past the last item gives no rows. The same holds if the sum wraps: from 2^64-1 with
  // count 5 ends at 4, below from, and the loop does not run.
  const std::size_t end = std::min(db.items.size(), from + std::min(count, max_rows_per_request));
  // Kept across rows so that its storage is reused; it is cleared for each row, which leaves data
  // items with empty operands.
  std::vector<std::string> operands;
  for (std::size_t i = from; i < end; ++i) {
    const Item& item = db.items[i];
    if (i > from) out += ',';
    out += "[\"" + hex(item.start) + "\",\"" + hex(item.size) + "\",";
    const Function* function = function_starting_at(db, item.start);
    append_json_string(out, function ? std::string_view(function->name) : std::string_view());
    out += ',';
    append_json_string(out, c_text_of(item_text(db, item)));
    out += ',';
    operands.clear();
    if (item.kind == ItemKind::Code) {
      if (decoder) decoder->decode(item.start, item.size, operands);
      else item_operands_into(db, i, operands);
    }
    std::string joined;
    for (std::size_t n = 0; n < operands.size(); ++n) {
      if (n > 0) joined += ", ";
      joined += c_text_of(operands[n]);
    }
    append_json_string(out, joined);
    // Colours are looked up by row, not by address, so the snapshot must belong to the same list
    // of items.
    const std::uint32_t colour = colours.colour_of(i);
    out += ',' + (colour == no_colour ? std::string("-1") : std::to_string(colour));
    out += item.kind == ItemKind::Code ? ",1]" : ",0]";
  }
  out += "]}";
  return out;
}

std::size_t row_of_address(const Database& db, std::uint64_t address) {
  if (db.items.empty()) return 0;
  // An address between two items falls through to the next one, and one past the end to the last;
  // the empty check above keeps size() - 1 from wrapping.
  if (auto index = item_index_holding(db, address)) return *index;
  return std::min(first_item_at_or_after(db, address), db.items.size() - 1);
}

std::string goto_json(const Database& db, std::string_view text) {
  std::string error;
  // Bare digits count as hexadecimal here, so "10" means 0x10. On failure error holds the reason
  // that goes to the page.
  auto address = resolve_address(db, text, BareDigits::Hexadecimal, error);
  std::string out = "{";
  if (!address) {
    out += "\"error\":";
    append_json_string(out, error);
  } else if (db.items.empty()) {
    // Checked apart because row_of_address() would give 0, a row that does not exist here.
    out += "\"error\":\"the database has no items\"";
  } else {
    out += "\"index\":" + std::to_string(row_of_address(db, *address)) + ",\"address\":\"" + hex(*address) +
           "\"";
  }
  return out + "}";
}

std::string function_step_json(const Database& db, std::size_t index, int step) {
  // Stays -1 for a row that does not exist, a step of 0, or no function on that side. Only the
  // sign of step counts.
  long long found = -1;
  if (index < db.items.size() && step != 0) {
    const std::uint64_t here = db.items[index].start;
    const auto& functions = db.functions;
    if (step > 0) {
      // Strictly after: with functions at 0x100 and 0x200, stepping on from 0x100 gives 0x200, not
      // 0x100 again.
      auto next = std::upper_bound(functions.begin(), functions.end(), here,
                                   [](std::uint64_t a, const Function& f) { return a < f.start; });
      if (next != functions.end()) found = static_cast<long long>(row_of_address(db, next->start));
    } else {
      // The function before the first one at or after here. From 0x180 in the same example that is
      // 0x100, the start of the current function; from 0x200 it is 0x100 too.
      auto at = std::lower_bound(functions.begin(), functions.end(), here,
                                 [](const Function& f, std::uint64_t a) { return f.start < a; });
      if (at != functions.begin()) found = static_cast<long long>(row_of_address(db, std::prev(at)->start));
    }
  }
  return "{\"index\":" + std::to_string(found) + "}";
}

std::string functions_json(const Database& db, std::string_view filter, std::size_t limit) {
  std::string list;
  std::size_t total = 0;
  for (const Function& function : db.functions) {
    if (!holds_ignoring_case(function.name, filter)) continue;
    // Matches past the limit are still counted: with a limit of 2 and five matches, total is 5 and
    // two are listed.
    if (total++ >= limit) continue;
    if (!list.empty()) list += ',';
    list += '[';
    append_json_string(list, function.name);
    list += ",\"" + hex(function.start) + "\"," + std::to_string(row_of_address(db, function.start)) + "]";
  }
  return "{\"total\":" + std::to_string(total) + ",\"functions\":[" + list + "]}";
}

}  // namespace glimra_host
