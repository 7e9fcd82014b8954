#include "host/program/help_text.h"

#include <algorithm>
#include <string_view>
#include <vector>

#include "host/program/option_table.h"
#include "host/program/run_code_names.h"

namespace glimra_host {

namespace {

constexpr std::size_t line_width = 79;

struct ExitStatus {
  const char* status;
  const char* meaning;
};

const std::vector<ExitStatus>& exit_statuses() {
  static const std::vector<ExitStatus> statuses = {
      {"0", "the plug-in ran every run code (and --help, --version)"},
      {"2",
       "a problem of the host itself: a database that cannot be read, a broken listing line, "
       "a plug-in that does not load, a bad option, a failed save (one line on standard error)"},
  };
  return statuses;
}

// One entry of a two-column list: the label padded to the column, the text
// wrapped at word boundaries to the line width, continued under the column.
void append_entry(std::string& out, const std::string& label, std::string_view text,
                  std::size_t column) {
  std::string line = "  " + label;
  if (line.size() + 2 > column) {
    out += line + "\n";
    line.clear();
  }
  line.resize(column, ' ');
  std::size_t used = column;
  while (!text.empty()) {
    std::size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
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
  for (const OptionInfo& option : host_options()) {
    std::string label = option.name;
    if (*option.value != '\0') label += std::string(" ") + option.value;
    append_entry(out, label, option.text, 24);
  }
  out +=
      "\nRun codes (after --, by number or by name; any other number reaches the\n"
      "plug-in as it is):\n";
  for (const RunCodeName& entry : run_code_names()) {
    std::string label = std::to_string(entry.code);
    label.insert(0, 2 - std::min<std::size_t>(2, label.size()), ' ');
    label += "  ";
    label += entry.name;
    append_entry(out, label, entry.command, 30);
  }
  out += "\nExit status:\n";
  for (const ExitStatus& status : exit_statuses()) append_entry(out, status.status, status.meaning, 6);
  return out;
}

}  // namespace glimra_host
