// The item walk over a range [start, end): it begins at
// prev_head(next_head(start, end), start) and steps with next_head(item, end).
// A walk also ends when the host answers with the no-address value, so an end
// at the top of the address space cannot make it run forever.
#pragma once

#include "shell/host_binding/build_config.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {

enum class WalkEnd {
  Below,   // visit items while their address is below end
  AtMost,  // visit items while their address is at most end
};

// The first item of the walk (BADADDR when there is none).
inline ea_t first_walk_item(ea_t start, ea_t end) { return prev_item(next_item(start, end), start); }

inline bool walk_continues(ea_t item, ea_t end, WalkEnd rule) {
  if (item == BADADDR) return false;
  return rule == WalkEnd::Below ? item < end : item <= end;
}

// Calls visit(item) for every item of the walk, in ascending order.
template <class Visit>
void walk_items(ea_t start, ea_t end, WalkEnd rule, Visit&& visit) {
  for (ea_t item = first_walk_item(start, end); walk_continues(item, end, rule);
       item = next_item(item, end)) {
    visit(item);
  }
}

}  // namespace glimra
