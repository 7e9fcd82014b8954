#include "host/views/html_view.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "host/views/views.h"

namespace glimra_host {

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

namespace {

// Any text from the database, ready for the page.
std::string page_text(std::string_view bytes) { return html_escape(visible_text(bytes)); }

std::string items_word(std::uint64_t n) { return group_digits(n) + (n == 1 ? " item" : " items"); }

// Which items the page lists: the first `first_items`, then coloured items
// only, `coloured_items` of them at most. That budget goes to the colours
// rarest first (fewest items past the first part), each taking all its items
// while the budget lasts; what is left when a colour no longer fits is shared
// evenly among it and the rest, each showing its first items in address
// order. So a rare colour is never crowded out by a common one.
struct Selection {
  std::vector<std::size_t> shown;    // item indices, ascending
  std::uint64_t coloured_later = 0;  // coloured items past the first part
  std::uint64_t coloured_later_shown = 0;
  std::uint64_t left_out = 0;
  struct Rows {
    std::uint64_t shown = 0;                           // rows of this colour on the page
    std::size_t first = static_cast<std::size_t>(-1);  // its first row's item index
  };
  std::unordered_map<std::uint32_t, Rows> rows;  // per colour
};

// How many of each colour's later items the page shows: `asked` holds each
// colour's item count past the first part with the index of its first such
// item (ties in count go to the colour that comes first in address order).
std::unordered_map<std::uint32_t, std::uint64_t> share_budget(
    const std::unordered_map<std::uint32_t, std::pair<std::uint64_t, std::size_t>>& asked,
    std::uint64_t budget) {
  std::vector<std::pair<std::uint32_t, std::pair<std::uint64_t, std::size_t>>> order(asked.begin(),
                                                                                     asked.end());
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
  std::unordered_map<std::uint32_t, std::uint64_t> quota;
  std::size_t k = 0;
  for (; k < order.size() && order[k].second.first <= budget; ++k) {
    quota[order[k].first] = order[k].second.first;
    budget -= order[k].second.first;
  }
  // The rest share what is left; each asks for more than it, so none gets
  // more than it has. The first ones in the order take the remainder.
  const std::uint64_t rest = order.size() - k;
  for (std::size_t i = k; i < order.size(); ++i)
    quota[order[i].first] = budget / rest + (i - k < budget % rest ? 1 : 0);
  return quota;
}

Selection select_items(const Database& db, ItemSpan span, const HtmlLimits& limits) {
  Selection selection;
  std::size_t first = span.first + std::min(limits.first_items, span.size());
  std::unordered_map<std::uint32_t, std::pair<std::uint64_t, std::size_t>> asked;
  for (std::size_t i = first; i < span.last; ++i) {
    std::uint32_t colour = db.items[i].colour;
    if (colour == no_colour) continue;
    auto [entry, added] = asked.try_emplace(colour, 0, i);
    ++entry->second.first;
    ++selection.coloured_later;
  }
  std::unordered_map<std::uint32_t, std::uint64_t> quota = share_budget(asked, limits.coloured_items);

  selection.shown.reserve(first);
  auto show = [&](std::size_t i) {
    selection.shown.push_back(i);
    std::uint32_t colour = db.items[i].colour;
    if (colour == no_colour) return;
    Selection::Rows& rows = selection.rows[colour];
    if (rows.shown++ == 0) rows.first = i;
  };
  for (std::size_t i = span.first; i < first; ++i) show(i);
  for (std::size_t i = first; i < span.last; ++i) {
    std::uint32_t colour = db.items[i].colour;
    if (colour != no_colour) {
      std::uint64_t& left = quota[colour];
      if (left > 0) {
        --left;
        ++selection.coloured_later_shown;
        show(i);
        continue;
      }
    }
    ++selection.left_out;
  }

  return selection;
}

std::string row_id(const Database& db, std::uint64_t address) {
  // Appended rather than "a" + text: mingw's g++ 12 warns of an overlapping
  // copy in the inserting form, which cannot happen.
  std::string id = "a";
  id += listing_address(db, address);
  return id;
}

const char page_style[] = R"(<style>
body{font:15px/1.4 system-ui,sans-serif;margin:1.2em 2em;color:#1c1c1c;background:#fbfbfb}
h1{font-size:1.35em;margin:0 0 .2em}
h2{font-size:1.1em;margin:1.4em 0 .4em}
.facts{color:#555;margin:0}
.note{background:#fff5d1;border:1px solid #dcbc55;padding:.5em .9em;margin:1em 0;max-width:60em}
code{font-family:ui-monospace,monospace}
table.summary{border-collapse:collapse}
.summary th,.summary td{padding:.15em .9em;text-align:left;border-bottom:1px solid #e2e2e2}
.summary td.n{text-align:right;font-variant-numeric:tabular-nums}
.summary td.code{font-family:ui-monospace,monospace}
.swatch{display:inline-block;width:2.4em;height:1.05em;border:1px solid #777;vertical-align:middle}
section.chunk{content-visibility:auto;contain-intrinsic-size:auto 40em}
table.listing{border-collapse:collapse;table-layout:fixed;width:100%;font:13px/1.35 ui-monospace,monospace}
.listing td{padding:0 .7em;white-space:pre-wrap;overflow-wrap:anywhere;vertical-align:top}
.listing td.c{color:inherit;opacity:.8}
.listing tr[class*=" k"] td.c{cursor:pointer;text-decoration:underline dotted}
.listing tr.func th{text-align:left;font:600 14px/1.6 system-ui,sans-serif;padding:.8em .7em .2em;border-bottom:1px solid #bbb;white-space:pre-wrap;overflow-wrap:anywhere}
.listing tr.func .range{font:12px ui-monospace,monospace;color:#666;margin-left:1em}
.listing tr.outside th{font-style:italic;color:#555}
.listing tr.gap td{color:#777;font-style:italic;padding:.3em .7em;background:repeating-linear-gradient(45deg,#f0f0f0 0 6px,#fbfbfb 6px 12px)}
col.ca{width:var(--address-width)}
col.cm{width:11ch}
col.cc{width:12ch}
</style>
)";

// The page's one script. A click on a coloured row's colour code goes to the
// next row of that colour (the last one goes back to the first), with the
// row's id in the address so that Back returns; one listener for the whole
// page, so that a row costs no bytes for it.
// The rest runs only when the page is opened with #selftest: writes what the browser
// computed for each row into a <pre id="selftest">, percent-encoded so that the
// values read back unchanged from a serialised DOM. Tests use it; a reader
// never sees it.
const char page_script[] = R"(<script>
document.addEventListener("click", function (event) {
  var cell = event.target.closest ? event.target.closest("tr.item td.c") : null;
  if (!cell) return;
  var row = cell.parentElement, colour = null;
  for (var i = 0; i < row.classList.length; i++)
    if (/^k[0-9]+$/.test(row.classList[i])) colour = row.classList[i];
  if (!colour) return;
  var rows = document.querySelectorAll("tr.item." + colour);
  for (var j = 0; j < rows.length; j++) {
    if (rows[j] === row) {
      location.hash = rows[(j + 1) % rows.length].id;
      return;
    }
  }
});
if (location.hash === "#selftest") {
  var e = encodeURIComponent, lines = [];
  lines.push("scripts " + document.scripts.length);
  lines.push("images " + document.images.length);
  lines.push("title " + e(document.title));
  var heads = document.querySelectorAll("tr.func");
  for (var i = 0; i < heads.length && i < 1000; i++) lines.push("func " + e(heads[i].textContent));
  var rows = document.querySelectorAll("tr.item");
  for (var j = 0; j < rows.length && j < 1000; j++) {
    var r = rows[j], s = getComputedStyle(r);
    lines.push("row " + r.id + " " + e(s.backgroundColor) + " " + e(s.color) + " " +
               e(r.cells[1].textContent) + " " + e(r.cells.length > 3 ? r.cells[2].textContent : ""));
  }
  /* The first coloured row's colour code, clicked: where it leads. */
  var code = document.querySelector("tr.item[class*=' k'] td.c");
  if (code) {
    code.click();
    lines.push("next " + e(code.parentElement.id + ">" + location.hash));
  }
  var pre = document.createElement("pre");
  pre.id = "selftest";
  pre.textContent = lines.join("\n");
  document.body.appendChild(pre);
}
</script>
)";

void write_head(const Database& db, const std::unordered_map<std::uint32_t, std::size_t>& classes,
                std::ostream& out) {
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         // Nothing on the page may reach the network or load anything.
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'; script-src 'unsafe-inline'; base-uri 'none'; "
         "form-action 'none'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width\">\n"
         "<title>Glimra listing view</title>\n"
      << page_style << "<style>\n:root{--address-width:" << (db.bits == 32 ? 11 : 19) << "ch}\n";
  for (const auto& [colour, number] : classes) {
    Rgb rgb = screen_colour(colour);
    out << "tr.k" << number << "{background-color:" << css_hex(rgb)
        << ";color:" << (is_dark(rgb) ? "#ffffff" : "#000000") << "}\n";
  }
  out << "</style>\n</head>\n<body>\n";
}

void write_facts(const Database& db, const ViewScope& scope, ItemSpan span, std::size_t functions,
                 std::ostream& out) {
  out << "<h1>Glimra listing view</h1>\n<p class=\"facts\">" << db.bits
      << "-bit database &middot; addresses <code>" << hex_address(db.low) << "</code> to <code>"
      << hex_address(db.end) << "</code> (end excluded)";
  if (db.entry) out << " &middot; entry <code>" << hex_address(*db.entry) << "</code>";
  if (!scope.whole)
    out << " &middot; this view: <code>" << hex_address(scope.start) << "</code> to <code>"
        << hex_address(scope.end) << "</code> (end excluded)";
  out << " &middot; " << items_word(span.size()) << " in " << group_digits(functions)
      << (functions == 1 ? " function" : " functions") << "</p>\n";
}

void write_cut_note(ItemSpan span, const Selection& selection, const HtmlLimits& limits, std::ostream& out) {
  if (selection.left_out == 0) return;
  out << "<p class=\"note\" id=\"cut-note\">This page lists the first "
      << group_digits(std::min(limits.first_items, span.size())) << " of " << items_word(span.size())
      << ", then only the coloured items after them (";
  if (selection.coloured_later_shown == selection.coloured_later)
    out << "all " << group_digits(selection.coloured_later);
  else
    out << group_digits(selection.coloured_later_shown) << " of " << group_digits(selection.coloured_later)
        << ", the rarest colours first; the colour summary says how many rows of each the page holds";
  out << "), so that a browser stays quick. " << items_word(selection.left_out)
      << (selection.left_out == 1 ? " is" : " are")
      << " left out; the listing marks each gap. The colour summary counts every item. "
         "The text view has the whole listing: <code>glimra-host DATABASE --listing FILE</code> "
         "(FILE may be <code>/dev/stdout</code>).</p>\n";
}

void write_summary(const Database& db, const ColourSummary& summary, const Selection& selection,
                   const HtmlLimits& limits, std::ostream& out) {
  out << "<h2>Colours</h2>\n<table class=\"summary\">\n<thead><tr><th></th>"
         "<th>stored (0xBBGGRR)</th><th>on screen</th><th>items</th><th>first at</th>"
         "<th>rows on this page</th></tr>"
         "</thead>\n<tbody>\n";
  std::size_t rows = std::min(summary.colours.size(), limits.summary_colours);
  for (std::size_t i = 0; i < rows; ++i) {
    const ColourCount& entry = summary.colours[i];
    Rgb rgb = screen_colour(entry.colour);
    std::uint64_t first = db.items[entry.first_item].start;
    out << "<tr class=\"colour\"><td><span class=\"swatch\" style=\"background-color:" << css_hex(rgb)
        << "\"></span></td><td class=\"code\">" << colour_code(entry.colour) << "</td><td class=\"code\">"
        << css_hex(rgb) << "</td><td class=\"n\">" << group_digits(entry.items) << "</td><td class=\"code\">";
    auto rows_it = selection.rows.find(entry.colour);
    const Selection::Rows rows_of_colour =
        rows_it == selection.rows.end() ? Selection::Rows{} : rows_it->second;
    if (rows_of_colour.first == entry.first_item)
      out << "<a href=\"#" << row_id(db, first) << "\">" << hex_address(first) << "</a>";
    else out << hex_address(first);
    out << "</td><td class=\"n\">";
    // The colour's first row on the page, when that is not its first item.
    if (rows_of_colour.shown > 0 && rows_of_colour.first != entry.first_item)
      out << "<a href=\"#" << row_id(db, db.items[rows_of_colour.first].start) << "\">"
          << group_digits(rows_of_colour.shown) << "</a>";
    else out << group_digits(rows_of_colour.shown);
    out << "</td></tr>\n";
  }
  if (rows < summary.colours.size()) {
    std::uint64_t more_items = 0;
    for (std::size_t i = rows; i < summary.colours.size(); ++i) more_items += summary.colours[i].items;
    out << "<tr class=\"more\"><td></td><td colspan=\"2\">" << group_digits(summary.colours.size() - rows)
        << " more colours</td><td class=\"n\">" << group_digits(more_items)
        << "</td><td></td><td></td></tr>\n";
  }
  out << "<tr class=\"none\"><td><span class=\"swatch\"></span></td><td colspan=\"2\">no colour"
         "</td><td class=\"n\">"
      << group_digits(summary.uncoloured) << "</td><td></td><td></td></tr>\n</tbody>\n</table>\n";
}

// Writes the listing table in sections (one per function, and a new one every
// so many rows) that the browser may skip laying out until they scroll into
// view.
class ListingWriter {
 public:
  ListingWriter(const Database& db, const std::unordered_map<std::uint32_t, std::size_t>& classes,
                std::ostream& out)
      : db_(db), classes_(classes), out_(out) {}

  void write(const Selection& selection, ItemSpan span, bool whole) {
    out_ << "<h2>Listing</h2>\n";
    if (span.size() == 0) {
      out_ << (whole ? "<p>The database has no items.</p>\n" : "<p>No item starts in this view.</p>\n");
      return;
    }
    std::size_t next_function = 0;
    std::size_t previous = span.first - 1;
    for (std::size_t index : selection.shown) {
      const Item& item = db_.items[index];
      if (index != previous + 1) gap(previous + 1, index);
      previous = index;
      while (next_function < db_.functions.size() && db_.functions[next_function].end <= item.start)
        ++next_function;
      std::size_t here =
          next_function < db_.functions.size() && db_.functions[next_function].start <= item.start
              ? next_function
              : outside;
      if (here != context_) enter(here);
      row(index);
    }
    if (previous + 1 < span.last) gap(previous + 1, span.last);
    close_section();
  }

 private:
  static constexpr std::size_t outside = static_cast<std::size_t>(-1);
  static constexpr std::size_t unset = static_cast<std::size_t>(-2);
  static constexpr std::size_t rows_per_section = 400;

  void open_section() {
    if (open_) return;
    out_ << "<section class=\"chunk\"><table class=\"listing\"><colgroup><col class=\"ca\">"
            "<col class=\"cm\"><col class=\"co\"><col class=\"cc\"></colgroup><tbody>\n";
    open_ = true;
    rows_ = 0;
  }

  void close_section() {
    if (!open_) return;
    out_ << "</tbody></table></section>\n";
    open_ = false;
  }

  void enter(std::size_t function) {
    close_section();
    open_section();
    if (function != outside) {
      const Function& f = db_.functions[function];
      out_ << "<tr class=\"func\"><th colspan=\"4\">"
           << (f.name.empty() ? std::string("(no name)") : page_text(f.name)) << "<span class=\"range\">["
           << hex_address(f.start) << ", " << hex_address(f.end) << ")</span></th></tr>\n";
    } else if (!db_.functions.empty()) {
      out_ << "<tr class=\"func outside\"><th colspan=\"4\">outside functions</th></tr>\n";
    }
    context_ = function;
  }

  // Items [from, to) are left out.
  void gap(std::size_t from, std::size_t to) {
    if (from >= to) return;
    open_section();
    out_ << "<tr class=\"gap\"><td colspan=\"4\">&hellip; " << items_word(to - from) << " left out, <code>"
         << hex_address(db_.items[from].start) << "</code> to <code>" << hex_address(db_.items[to - 1].start)
         << "</code></td></tr>\n";
  }

  void row(std::size_t index) {
    if (!open_ || rows_ >= rows_per_section) {
      close_section();
      open_section();
    }
    ++rows_;
    const Item& item = db_.items[index];
    out_ << "<tr class=\"item";
    if (item.colour != no_colour) out_ << " k" << classes_.at(item.colour);
    out_ << "\" id=\"" << row_id(db_, item.start) << "\"><td>" << listing_address(db_, item.start) << "</td>";
    if (item.kind == ItemKind::Code) {
      out_ << "<td>" << page_text(item_text(db_, item)) << "</td><td>";
      std::vector<std::string> operands = item_operands(db_, index);
      for (std::size_t i = 0; i < operands.size(); ++i) out_ << (i > 0 ? ", " : "") << page_text(operands[i]);
      out_ << "</td>";
    } else {
      out_ << "<td colspan=\"2\">" << page_text(item_text(db_, item)) << "</td>";
    }
    out_ << "<td class=\"c\">" << (item.colour != no_colour ? colour_code(item.colour) : "")
         << "</td></tr>\n";
  }

  const Database& db_;
  const std::unordered_map<std::uint32_t, std::size_t>& classes_;
  std::ostream& out_;
  std::size_t context_ = unset;
  bool open_ = false;
  std::size_t rows_ = 0;
};

}  // namespace

void render_html_view(const Database& db, std::ostream& out, const HtmlLimits& limits,
                      const ViewScope& scope) {
  const ItemSpan span = items_in_scope(db, scope);
  const auto [first_function, last_function] = functions_in_scope(db, scope);
  ColourSummary summary = summarise_colours(db, span);
  Selection selection = select_items(db, span, limits);
  // One style class for each colour that a listed item carries.
  std::unordered_map<std::uint32_t, std::size_t> classes;
  for (std::size_t index : selection.shown) {
    std::uint32_t colour = db.items[index].colour;
    if (colour != no_colour) classes.try_emplace(colour, classes.size());
  }
  write_head(db, classes, out);
  write_facts(db, scope, span, last_function - first_function, out);
  write_cut_note(span, selection, limits, out);
  write_summary(db, summary, selection, limits, out);
  ListingWriter(db, classes, out).write(selection, span, scope.whole);
  out << page_script << "</body>\n</html>\n";
}

}  // namespace glimra_host
