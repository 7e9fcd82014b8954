/*
 * Builds the --help text by appending sections to one string. The option sections are drawn from
 * option_table() and the run code section from run_code_table, so those lists follow the tables,
 * while the usage lines and the exit statuses are written out by hand. append_entry lays out the
 * rows of each of these lists, and append_options picks the table rows that belong to a section.
 */
#include "host/program/help_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "host/program/option_table.h"
#include "sdk/run_codes.h"

namespace glimra_host {

namespace {

constexpr std::size_t line_width = 79;

struct ExitStatus {
  const char* status;
  const char* meaning;
};

const std::vector<ExitStatus>& exit_statuses() {
  static const std::vector<ExitStatus> statuses = {
      {"0",
       "the plug-in ran every run code (and --help, --version); a rule check without "
       "findings; a scan whose every candidate was scanned"},
      {"1", "a rule check with findings; a scan or merge in which some files failed"},
      {"2",
       "a problem of the host itself: a database that cannot be read, a broken listing line, "
       "a plug-in that does not load, a bad option, a failed save (one line on standard error)"},
  };
  return statuses;
}

// One entry of a two-column list: the label padded to the column, the text
// wrapped at word boundaries to the line width, continued under the column.
void append_entry(std::string& out, const std::string& label, std::string_view text, std::size_t column) {
  std::string line = "  " + label;
  // The label needs two spaces after it. At column 24 a label of 20 characters still fits (2 + 20
  // + 2 = 24); one of 21 gets a line of its own and the text starts on the next.
  if (line.size() + 2 > column) {
    out += line + "\n";
    line.clear();
  }
  line.resize(column, ' ');
  std::size_t used = column;
  while (!text.empty()) {
    std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    // A word that opens a line is never moved down, so one too long for the line runs past the
    // width instead of leaving an empty line before it.
    if (used > column && used + 1 + word.size() > line_width) {
      out += line + "\n";
      line.assign(column, ' ');
      used = column;
    }
    if (used > column) {
      line += ' ';
      ++used;
    }
    line += word;
    used += word.size();
    text.remove_prefix(space == std::string_view::npos ? text.size() : space + 1);
  }
  out += line + "\n";
}

// The listed options whose first mode is `mode`: an option that a
// one-database run takes is listed there only.
void append_options(std::string& out, Mode mode) {
  for (const OptionInfo& option : option_table()) {
    if (option.help == nullptr) continue;
    // Modes 0b0110 give 0b0010: complement plus one is the negated value, and the AND keeps the
    // lowest set bit.
    ModeSet first = option.modes & (~option.modes + 1);  // the lowest mode bit
    // The scan section also takes the options whose first mode is Merge, since merging has no
    // option list of its own.
    if (mode == Mode::Scan ? (first & (Mode::Scan | Mode::Merge)) == 0 : first != static_cast<ModeSet>(mode))
      continue;
    std::string label = option.name;
    if (*option.value != '\0') label += std::string(" ") + option.value;
    append_entry(out, label, option.help, 24);
  }
}

}  // namespace

std::string help_text() {
  std::string out =
      "Usage: glimra-host [OPTIONS] DATABASE [OPTIONS] [-- RUN_CODE ...]\n"
      "\n"
      "Opens DATABASE (a listing file, an ELF or PE file, or with --raw a flat file),\n"
      "loads the plug-in for its address width, starts it, passes each run code to\n"
      "it in order, and stops it. Standard output carries exactly what the plug-in\n"
      "printed to the output window.\n"
      "\n"
      "Options:\n";
  append_options(out, Mode::Run);
  out +=
      "\nRun codes (after --, by number or by name; any other number reaches the\n"
      "plug-in as it is):\n";
  for (const RunCodeInfo& entry : run_code_table) {
    std::string label = std::to_string(run_code_of(entry.command));
    // Right-aligns the number to two places, so "3" becomes " 3"; min keeps the unsigned
    // subtraction from wrapping when there are three or more digits.
    label.insert(0, 2 - std::min<std::size_t>(2, label.size()), ' ');
    label += "  ";
    label += entry.name;
    append_entry(out, label, entry.description, 30);
  }
#if GLIMRA_HOST_MODES
  out +=
      "\nChecking a rule file:\n"
      "  glimra-host --check-rules FILE [--level 6|7] [--format text|json|sarif]\n"
      "              [--list] [--database DB]\n";
  append_options(out, Mode::Check);
  out +=
      "\nScanning many files:\n"
      "  glimra-host --scan PATH... [--jobs N] [--output FILE] [--format jsonl|text]\n"
      "              [--plugin PATH] [--plugins-dir DIR | --rules FILE]\n"
      "              [--from-list FILE] [--shard I/N] [-- RUN_CODE ...]\n"
      "  glimra-host --merge-results DIR_OR_FILE... [--output FILE]\n";
  append_options(out, Mode::Scan);
#endif
  out += "\nExit status:\n";
  for (const ExitStatus& status : exit_statuses()) append_entry(out, status.status, status.meaning, 6);
  return out;
}

}  // namespace glimra_host
