// The options glimra-host accepts, as one table: --help lists them from it
// and a misspelt option is matched against it. A new option is one more row.
#pragma once

#include <string>
#include <vector>

namespace glimra_host {

struct OptionInfo {
  const char* name;   // "--plugin"
  const char* value;  // what follows it, "PATH"; "" for a flag
  const char* text;   // what it does, for --help
};

const std::vector<OptionInfo>& host_options();

// "unknown option ARG", with the nearest option of the table suggested when
// ARG looks like a misspelling of one ("unknown option --plugn; did you mean
// --plugin?"), or when ARG joins an option and its value with '='.
std::string unknown_option_message(const std::string& arg);

}  // namespace glimra_host
