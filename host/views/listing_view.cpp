/*
 * Prints the database as text: a summary of `;` lines, then one line per item, with a heading
 * wherever the enclosing function changes. render_listing_view turns the scope into index ranges,
 * passes them with the colour counts to write_summary, then walks items and functions side by side
 * in one forward pass. That pass depends on both lists being in ascending address order. The
 * terminal flag selects between lines painted with escapes and a plain colour column.
 */
#include "host/views/listing_view.h"

#include <cstddef>
#include <string>
#include <vector>

#include "host/views/views.h"

namespace glimra_host {

namespace {

constexpr std::size_t mnemonic_width = 8;
constexpr std::size_t colour_width = 8;  // "0x0000ff"

// Characters, not bytes, so that UTF-8 names line up.
std::size_t display_length(const std::string& utf8) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx, so skipping them counts each character once:
  // the bytes C3 A9 add 1, not 2.
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The caller passes the field's own length because the line may already hold other text. A field
// wider than its column gets no padding, and the test also keeps the unsigned subtraction from
// wrapping.
void pad_to(std::string& line, std::size_t field_length, std::size_t width) {
  if (field_length < width) line.append(width - field_length, ' ');
}

std::string terminal_colours(Rgb background) {
  std::string text = "\x1b[48;2;" + std::to_string(background.red) + ";" + std::to_string(background.green) +
                     ";" + std::to_string(background.blue) + "m";
  text += is_dark(background) ? "\x1b[38;2;255;255;255m" : "\x1b[38;2;0;0;0m";
  return text;
}

const char terminal_reset[] = "\x1b[0m";

void write_summary(const Database& db, const ViewScope& scope, ItemSpan span, std::size_t functions,
                   const ColourSummary& summary, std::ostream& out, bool terminal) {
  out << "; Glimra listing view\n";
  out << "; " << db.bits << "-bit database, addresses " << hex_address(db.low) << " to "
      << hex_address(db.end) << " (end excluded)";
  if (db.entry) out << ", entry " << hex_address(*db.entry);
  out << "\n";
  if (!scope.whole)
    out << "; this view: " << hex_address(scope.start) << " to " << hex_address(scope.end)
        << " (end excluded)\n";
  out << "; " << group_digits(span.size()) << " items in " << group_digits(functions) << " functions\n";
  out << "; items by colour (stored 0xBBGGRR, as the listing's colour lines; then as shown):\n";
  for (const ColourCount& entry : summary.colours) {
    Rgb rgb = screen_colour(entry.colour);
    out << ";   ";
    // The swatch is four painted blanks and a plain one; the uncoloured row below prints five
    // spaces in its place to stay aligned.
    if (terminal) out << terminal_colours(rgb) << "    " << terminal_reset << " ";
    out << colour_code(entry.colour) << "  " << css_hex(rgb) << "  " << group_digits(entry.items)
        << (entry.items == 1 ? " item" : " items") << ", first at "
        << hex_address(db.items[entry.first_item].start) << "\n";
  }
  out << ";   ";
  if (terminal) out << "     ";
  out << "no colour           " << group_digits(summary.uncoloured)
      << (summary.uncoloured == 1 ? " item" : " items") << "\n";
}

std::string function_header(const Function& function) {
  std::string name = function.name.empty() ? "(no name)" : visible_text(function.name);
  return "; function " + name + "  [" + hex_address(function.start) + ", " + hex_address(function.end) + ")";
}

std::string item_body(const Database& db, std::size_t index) {
  const Item& item = db.items[index];
  std::string text = visible_text(item_text(db, item));
  if (item.kind != ItemKind::Code) return text;
  std::vector<std::string> operands = item_operands(db, index);
  if (operands.empty()) return text;
  std::string line = text;
  // The length is taken after escaping, so it matches what is printed. "mov" gets five spaces,
  // then the separator, and its operands start at offset 9; a longer mnemonic still keeps that one
  // space.
  pad_to(line, display_length(text), mnemonic_width);
  line += ' ';
  for (std::size_t i = 0; i < operands.size(); ++i) {
    if (i > 0) line += ", ";
    line += visible_text(operands[i]);
  }
  return line;
}

}  // namespace

void render_listing_view(const Database& db, std::ostream& out, bool terminal, const ViewScope& scope) {
  const ItemSpan span = items_in_scope(db, scope);
  const auto [first_function, last_function] = functions_in_scope(db, scope);
  write_summary(db, scope, span, last_function - first_function, summarise_colours(db, span), out, terminal);

  // Neither sentinel can be a real index. They differ so that a first item outside every function
  // still counts as a change of context and gets its heading.
  constexpr std::size_t outside = static_cast<std::size_t>(-1);
  constexpr std::size_t unset = static_cast<std::size_t>(-2);
  std::size_t context = unset;  // function index of the last line, or `outside`
  std::size_t next_function = first_function;
  std::string line;
  for (std::size_t i = span.first; i < span.last; ++i) {
    const Item& item = db.items[i];
    // The index only moves forward, passing functions that end at or before this item. With
    // functions [0x10, 0x20) and [0x30, 0x40), an item at 0x28 passes the first and lies before
    // the second, so it is outside.
    while (next_function < db.functions.size() && db.functions[next_function].end <= item.start)
      ++next_function;
    std::size_t here = next_function < db.functions.size() && db.functions[next_function].start <= item.start
                           ? next_function
                           : outside;
    if (here != context) {
      if (here != outside) out << "\n" << function_header(db.functions[here]) << "\n";
      else if (!db.functions.empty()) out << "\n; outside functions\n";
      else if (context == unset) out << "\n";
      context = here;
    }

    line = listing_address(db, item.start);
    line += "  ";
    bool coloured = item.colour != no_colour;
    if (terminal) {
      line += item_body(db, i);
      // The erase-to-end-of-line escape comes before the reset, while the background is still set,
      // so that the colour can fill the rest of the row.
      if (coloured)
        out << terminal_colours(screen_colour(item.colour)) << line << "\x1b[K" << terminal_reset << "\n";
      else out << line << "\n";
    } else {
      std::string code = coloured ? colour_code(item.colour) : "-";
      line += code;
      pad_to(line, code.size(), colour_width);
      line += "  ";
      line += item_body(db, i);
      out << line << "\n";
    }
  }
}

}  // namespace glimra_host
