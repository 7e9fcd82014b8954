// How glimra-host reports a problem of its own: one line on standard error.
#pragma once

#include <string>

namespace glimra_host {

// Flushes standard output, prints "glimra-host: " and message as one line on
// standard error (bytes below 0x20 and 0x7F shown as \xHH, so a name cannot
// break the line or reach the terminal raw) and returns exit status 2.
int host_problem(const std::string& message);

}  // namespace glimra_host
