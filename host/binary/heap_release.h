// Giving the heap's free memory back to the system between the load's
// steps. The host keeps a wide margin at the top of each heap so that the
// sweep's threads do not grow and trim their heaps page by page; the cost
// is that what one step frees stays resident into the next. A large
// program's load frees tens of megabytes finding its code pointers, just
// before its sweep, and again in the sweep (its slices, the branches it
// recorded), before its function list grows to its largest.
#pragma once

namespace glimra_host {

// Returns the free memory of every heap to the system, as far as the C
// library allows; does nothing where it has no such call.
void release_free_heap();

}  // namespace glimra_host
