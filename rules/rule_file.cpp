#include "rules/rule_file.h"

#include "shell/host_calls.h"

namespace glimra {
namespace {

constexpr const char* rule_file_name = "Glimra.kvt";
constexpr char path_separator = '/';

}  // namespace

std::string load_rule_file() {
  const std::string path = plugins_directory() + path_separator + rule_file_name;
  std::string text;
  if (!read_rule_text(path, text)) {
    host_message("+ Configuration file \"%s\" could not be opened.\n", rule_file_name);
    text.clear();
  }
  return text;
}

void check_section_markers(std::string text) {
  if (!section_markers_conform(text)) host_message("+ Configuration file format is not conformant.\n");
}

}  // namespace glimra
