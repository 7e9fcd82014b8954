// The command dispatcher: one run code in, one command carried out.
#pragma once

#include <cstddef>
#include <type_traits>

#include "shell/host_binding/build_config.h"

namespace glimra {

// The run operation's argument at this interface level.
using RunCode = std::conditional_t<ida7, std::size_t, int>;

// Reads the rule file, tests its markers, builds the command's pattern list,
// resolves the scope, runs the scan and the report, and frees everything.
void dispatch_command(RunCode code);

}  // namespace glimra
