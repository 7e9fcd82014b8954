// What `glimra-host --help` prints: the usage, the options, the run codes
// with their names and commands, and the exit statuses.
#pragma once

#include <string>

namespace glimra_host {

std::string help_text();

}  // namespace glimra_host
