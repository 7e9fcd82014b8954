/*
 * Changes item colours straight through the host, either at the cursor or over the whole-database
 * walk, and reads DEFCOLOR as the mark of an item without a colour.
 */
#include "shell/manual_highlight.h"

#include <cstdint>

#include "shell/host_binding/host_calls.h"
#include "shell/host_binding/item_walk.h"
#include "shell/scope.h"

namespace glimra {

void toggle_item_colour() {
  const ea_t ea = screen_address();
  if (item_colour(ea) == DEFCOLOR) {
    set_colour(ea, toggle_colour);
  } else {
    remove_colour(ea);
  }
}

void clear_all_colours() {
  std::uint64_t count = 0;
  // A database may begin with unexplored bytes, so the walk starts at its first item, not its
  // lowest address.
  walk_items(database_first_item(), database_range().end, WalkEnd::Below, [&](ea_t item) {
    if (item_colour(item) != DEFCOLOR) {
      remove_colour(item);
      ++count;
    }
  });
  if (count != 0) {
    host_message("+ Number of instructions De-Highlighted is %llu.\n\n",
                 static_cast<unsigned long long>(count));
  }
}

}  // namespace glimra
