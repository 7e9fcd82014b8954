/*
 * Translates between the text a user gives for a run code and its number. The list is built once,
 * on first use, from the plug-in's own table, and both the lookup and the suggestion in the error
 * message read it, so a new table row reaches them without a change here.
 */
#include "host/program/run_code_names.h"

#include "host/program/command_line.h"
#include "host/program/nearest_word.h"

namespace glimra_host {

const std::vector<RunCodeName>& run_code_names() {
  static const std::vector<RunCodeName> names = [] {
    std::vector<RunCodeName> list;
    for (const RunCodeInfo& entry : run_code_table)
      list.push_back({run_code_of(entry.command), entry.name, entry.description});
    return list;
  }();
  return names;
}

std::optional<std::uint64_t> run_code_by_name(const std::string& name) {
  for (const RunCodeName& entry : run_code_names())
    if (name == entry.name) return entry.code;
  return std::nullopt;
}

std::optional<std::uint64_t> run_code_from_text(const std::string& text) {
  // A name must match exactly, case included; text that matches none is then parsed as a number.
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
