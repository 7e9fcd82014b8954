// glimra-host --check-rules: the rule check as a mode of the host program.
#pragma once

#include <string>
#include <vector>

namespace glimra_check {

// Runs the rule check with the arguments after the program name and returns
// the exit status: 0 no finding, 1 at least one error or warning, 2 a
// problem of the host itself (a bad option, an unreadable file), reported as
// one "glimra-host: " line on standard error.
int run_rule_check(const std::vector<std::string>& args);

}  // namespace glimra_check
