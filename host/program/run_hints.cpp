/*
 * Explains, as notes for the user, why a run may do less than expected. run_hints gathers them in
 * a fixed order: how addresses were written, missing run codes, the rule file, the selection and
 * the cursor. Each helper returns nothing when its input was not given or no run code that depends
 * on it was asked for. The database and the facts are only read, and the searches rely on items
 * and functions being in address order.
 */
#include "host/program/run_hints.h"

#include <unistd.h>

#include <algorithm>
#include <sys/stat.h>

#include "host/listing/numbers.h"

namespace glimra_host {

namespace {

// False for an empty list of run codes, which keeps the selection and cursor hints silent when
// nothing is run.
bool runs_any(const RunFacts& facts, std::initializer_list<std::uint64_t> codes) {
  return std::any_of(facts.run_codes.begin(), facts.run_codes.end(), [&](std::uint64_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
  });
}

std::string hex(std::uint64_t value) { return hex_number(value); }

// Where ADDRESS lies among the items: "inside the item at A (A to B)", or
// "between the items at A and B", or at either end of the database.
std::string place_among_items(const Database& db, std::uint64_t address) {
  std::size_t next = first_item_at_or_after(db, address);
  // Tried first, so that the cases below deal only with addresses in a gap or outside the items.
  // With items at 0x10 (size 4) and 0x20, address 0x12 is inside the first, while 0x18 gives next
  // = 1 and lies between the two.
  if (auto holding = item_index_holding(db, address)) {
    const Item& item = db.items[*holding];
    std::string text = "inside the item at " + hex(item.start) + " (" + hex(item.start) + " to " +
                       hex(item.start + item.size) + ")";
    return text;
  }
  if (next == 0)
    return db.items.empty() ? "in a database without items"
                            : "before the first item, " + hex(db.items[0].start);
  if (next >= db.items.size()) return "after the last item, " + hex(db.items.back().start);
  return "between the items at " + hex(db.items[next - 1].start) + " and " + hex(db.items[next].start);
}

std::optional<std::string> selection_hint(const Database& db, const RunFacts& facts) {
  if (!facts.selection || !runs_any(facts, {2, 5, 7, 10})) return std::nullopt;
  const AddressRange& range = *facts.selection;
  const std::string shown = hex(range.start) + "-" + hex(range.end);
  // Reversed and empty ranges are answered before the item lookup, because moving the start to an
  // item would not explain them.
  if (range.start > range.end)
    return "the selection " + shown +
           " is reversed (END is the first address after it), so every selection "
           "command finds nothing in it; write " +
           hex(range.end) + "-" + hex(range.start);
  if (range.start == range.end)
    return "the selection " + shown +
           " is empty (END is the first address after it), so every selection "
           "command finds nothing in it";
  auto holding = item_index_holding(db, range.start);
  // A range that starts exactly on an item is one the plug-in can walk, so there is nothing to
  // say.
  if (holding && db.items[*holding].start == range.start) return std::nullopt;
  std::size_t next = first_item_at_or_after(db, range.start);
  std::string text = "the selection starts at " + hex(range.start) + ", " +
                     place_among_items(db, range.start) +
                     ", not at an item's start; the plug-in walks a range from an item that starts at its "
                     "first address (as the host's selections always do), so run codes 2, 7 and 10";
  text += facts.interface_level == 6 ? " (and 5 at this plug-in's level)" : "";
  text += " find nothing in it";
  std::vector<std::string> starts;
  // Offers up to two starts: the item the range cuts into and the first one that begins inside it.
  // With items at 0x100 and 0x110, each of size 0x10, the selection 0x104-0x120 is offered both,
  // but 0x104-0x108 only 0x100, since 0x110 is not below its end.
  if (holding) starts.push_back(hex(db.items[*holding].start));
  if (next < db.items.size() && db.items[next].start < range.end) starts.push_back(hex(db.items[next].start));
  if (!starts.empty()) {
    text += "; select from " + starts[0];
    if (starts.size() > 1) text += " or " + starts[1];
  }
  return text;
}

std::optional<std::string> cursor_hint(const Database& db, const RunFacts& facts) {
  if (!facts.cursor || !runs_any(facts, {1, 4, 9})) return std::nullopt;
  const std::uint64_t cursor = *facts.cursor;
  // Finds the first function whose end lies past the cursor; ends are exclusive. With functions
  // [0x10, 0x20) and [0x30, 0x40), cursor 0x1f finds the first, which holds it. Cursor 0x20 finds
  // the second, which starts later, so the cursor is in neither and both are named as neighbours.
  auto after = std::lower_bound(db.functions.begin(), db.functions.end(), cursor,
                                [](const Function& f, std::uint64_t ea) { return f.end <= ea; });
  if (after != db.functions.end() && after->start <= cursor) return std::nullopt;
  std::string text = "the cursor " + hex(cursor) +
                     " is in no function, so run codes 1, 4 and 9 answer "
                     "\"Function selection is wrong.\"";
  if (db.functions.empty()) return text + "; the database has no functions";
  auto name_of = [](const Function& f) { return f.name.empty() ? std::string("a function") : f.name; };
  std::vector<std::string> around;
  if (after != db.functions.begin()) {
    const Function& before = *(after - 1);
    around.push_back(name_of(before) + " [" + hex(before.start) + ", " + hex(before.end) + ") before it");
  }
  if (after != db.functions.end())
    around.push_back(name_of(*after) + " [" + hex(after->start) + ", " + hex(after->end) + ") after it");
  // around has at least one entry here: the database has functions, so one lies before the cursor
  // or one after it.
  text += "; nearest: " + around[0];
  if (around.size() > 1) text += ", " + around[1];
  return text;
}

std::optional<std::string> rules_hint(const RunFacts& facts) {
  // The plug-in is only started and stopped when there are no run codes, so a missing rule file is
  // not worth a note then.
  if (!facts.plugins_dir || facts.run_codes.empty()) return std::nullopt;
  const std::string& dir = *facts.plugins_dir;
  struct stat info;
  if (stat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return "the plug-in directory " + dir + " does not exist, so the plug-in finds no rule file (Glimra.kvt)";
  const std::string rules = dir + "/Glimra.kvt";
  // Tests only that the name exists, not that the file can be read or holds valid rules.
  if (stat(rules.c_str(), &info) != 0)
    return "the plug-in directory " + dir +
           " holds no Glimra.kvt, so every rule command reports that it "
           "could not be opened; give one with --rules FILE";
  return std::nullopt;
}

}  // namespace

std::vector<std::string> run_hints(const Database& db, const RunFacts& facts) {
  std::vector<std::string> notes;
  for (const std::string& given : facts.address_texts) {
    // "--cursor 0000000000101810": the note names the option and the text.
    std::size_t blank = given.find(' ');
    // Without a blank the whole text serves as both the option's name and the address.
    std::string text = blank == std::string::npos ? given : given.substr(blank + 1);
    // Splits a range at each dash so that both ends are checked: "--select 1000-2000" tests "1000"
    // and then "2000", and a note names the option with the part it concerns. The <= lets the
    // empty part after a final dash through, where substr at the text's size is still valid.
    for (std::size_t from = 0; from <= text.size();) {
      std::size_t dash = text.find('-', from);
      std::string part = text.substr(from, dash == std::string::npos ? std::string::npos : dash - from);
      if (auto note = decimal_address_note(part))
        notes.push_back(given.substr(0, blank) + " " + part + ": " + *note);
      if (dash == std::string::npos) break;
      from = dash + 1;
    }
  }
  if (facts.run_codes.empty())
    notes.push_back(
        "no run code was given, so the plug-in was only started and stopped (its banner alone); "
        "give run codes after --, for example -- 3");
  if (auto note = rules_hint(facts)) notes.push_back(*note);
  if (auto note = selection_hint(db, facts)) notes.push_back(*note);
  if (auto note = cursor_hint(db, facts)) notes.push_back(*note);
  return notes;
}

// Without the option, notes appear only when standard error is a terminal, so redirected output
// stays free of them.
bool hints_wanted(bool hints_option) { return hints_option || isatty(STDERR_FILENO) == 1; }

}  // namespace glimra_host
