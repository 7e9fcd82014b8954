// The run codes of glimra-host by name: each command the plug-in runs has a
// name that a person can type after `--` instead of its number. The names
// are the plug-in's own table (sdk/run_codes.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sdk/run_codes.h"

namespace glimra_host {

struct RunCodeName {
  std::uint64_t code;
  const char* name;
  const char* command;  // what the plug-in does, for --help
};

// Every named run code, by ascending number.
const std::vector<RunCodeName>& run_code_names();

// The run code a name stands for, or none.
std::optional<std::uint64_t> run_code_by_name(const std::string& name);

// A run code as given after `--`: a name, or a number as parse_run_code reads it.
std::optional<std::uint64_t> run_code_from_text(const std::string& text);

// The problem with a run code that is neither, as one line; it suggests the
// nearest name when the text looks like a misspelt one.
std::string bad_run_code_message(const std::string& text);

}  // namespace glimra_host
