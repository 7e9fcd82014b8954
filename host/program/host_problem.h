// How glimra-host reports a problem of its own: one line on standard error.
#pragma once

#include <string>
#include <string_view>

namespace glimra_host {

// The text as the host shows it inside one line: bytes below 0x20 and 0x7F
// as \xHH, so that a name cannot break the line or reach the terminal raw.
std::string shown_in_line(std::string_view text);

// Flushes standard output, prints "glimra-host: " and message, shown as
// shown_in_line does, as one line on standard error and returns exit status
// 2.
int host_problem(const std::string& message);

}  // namespace glimra_host
