// How the C library's allocator grows and gives back its heaps in this
// process.
#pragma once

namespace glimra_host {

// Keeps a margin of 64 MiB at the top of each heap when it grows or is
// trimmed. Loading a large program fills per-thread buffers on every core;
// without a margin each thread's heap is grown and trimmed page-wise over and
// over, and every such change of the address space stalls the page faults of
// all the other threads. Does nothing where the allocator has no such
// setting (outside glibc).
void keep_heap_margins();

}  // namespace glimra_host
