// Finding the items at many addresses of a large item table at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "host/kernel/database.h"

namespace glimra_host {

// For each of `addresses` (in any order), the index in `items` (ascending
// by start) of the first item that starts at or after it, items.size()
// when none does: out[i] answers addresses[i]; `out` is as long as
// `addresses`. The searches run side by side in groups, each step of all
// of a group's searches before the next step, so that their reads of the
// table wait on memory together: in a table of gigabytes each step of a
// lone search waits on memory by itself.
void first_items_at_or_after(std::span<const Item> items, std::span<const std::uint64_t> addresses,
                             std::span<std::size_t> out);

}  // namespace glimra_host
