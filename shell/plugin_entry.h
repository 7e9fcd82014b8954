// The plug-in's lifecycle operations, which the host calls through PLUGIN.
#pragma once

#include <cstddef>

#include "sdk/plugin_descriptor.h"

namespace glimra {

// Prints the banner; 1 tells the host the plug-in accepts the database.
int GLIMRA_PLUGIN_CALL plugin_init();
// Does nothing.
void GLIMRA_PLUGIN_CALL plugin_term();
// Runs one command: 0 toggles the colour at the cursor, 8 clears every item
// colour, anything else goes to dispatch_command. At the IDA 7 level the code
// is pointer-wide and the answer is always true.
bool GLIMRA_PLUGIN_CALL plugin_run7(std::size_t code);
void GLIMRA_PLUGIN_CALL plugin_run6(int code);

}  // namespace glimra
