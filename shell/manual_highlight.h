// Colouring by hand: run code 0 toggles the colour of the item at the cursor,
// run code 8 removes every item colour of the database.
#pragma once

#include "sdk/host_types.h"

namespace glimra {

// Pale blue, 0xBBGGRR.
constexpr bgcolor_t toggle_colour = 0xFFFAE6;

// No colour at the cursor: sets toggle_colour. Any colour: removes it.
void toggle_item_colour();

// Removes the colour of every coloured item, code and data alike, and prints
// "+ Number of instructions De-Highlighted is %llu.\n\n" when it removed any.
void clear_all_colours();

}  // namespace glimra
