#include "host/program/run_code_names.h"

#include "host/program/command_line.h"
#include "host/program/nearest_word.h"

namespace glimra_host {

const std::vector<RunCodeName>& run_code_names() {
  static const std::vector<RunCodeName> names = {
      {0, "toggle-colour", "colour or uncolour the item at the cursor"},
      {1, "highlight-function", "highlight rules over the current function"},
      {2, "highlight-selection", "highlight rules over the selection"},
      {3, "highlight-database", "highlight rules over the whole database"},
      {4, "sequence-function", "sequence patterns over the current function"},
      {5, "sequence-selection", "sequence patterns over the selection"},
      {6, "sequence-database", "sequence patterns over the whole database"},
      {7, "pattern-from-selection",
       "write a sequence pattern from the selection and search the whole database for it"},
      {8, "clear-colours", "remove every item colour"},
      {9, "statistics-function", "mnemonic statistics over the current function"},
      {10, "statistics-selection", "mnemonic statistics over the selection"},
      {11, "statistics-database", "mnemonic statistics over the whole database"},
  };
  return names;
}

std::optional<std::uint64_t> run_code_by_name(const std::string& name) {
  for (const RunCodeName& entry : run_code_names())
    if (name == entry.name) return entry.code;
  return std::nullopt;
}

std::optional<std::uint64_t> run_code_from_text(const std::string& text) {
  if (auto code = run_code_by_name(text)) return code;
  return parse_run_code(text);
}

std::string bad_run_code_message(const std::string& text) {
  std::string message =
      "run code \"" + text + "\" is not a decimal integer within 64 bits or a run code name";
  std::vector<std::string> names;
  for (const RunCodeName& entry : run_code_names()) names.push_back(entry.name);
  if (auto nearest = nearest_word(text, names)) message += "; did you mean " + *nearest + "?";
  return message;
}

}  // namespace glimra_host
