// The plug-in's lifecycle operations, which the host calls through PLUGIN.
#pragma once

#include <cstddef>

namespace glimra {

// Prints the banner; 1 tells the host the plug-in accepts the database.
int plugin_init();
// Does nothing.
void plugin_term();
// Runs one command: 0 toggles the colour at the cursor, 8 clears every item
// colour, anything else goes to dispatch_command. At the IDA 7 level the code
// is pointer-wide and the answer is always true.
bool plugin_run7(std::size_t code);
void plugin_run6(int code);

}  // namespace glimra
