// Large buffers that a load writes once from end to end (the file's bytes,
// the item table) are asked to be backed by huge pages: on some machines
// taking their page faults 4 KiB at a time costs as much as decoding.
#pragma once

#include <cstddef>

namespace glimra_host {

// Advises the kernel for the whole 2 MiB pages inside [data, data + bytes);
// a hint only, without effect where the kernel does not take it.
void prefer_huge_pages(const void* data, std::size_t bytes);

// Has the kernel fault in the pages that hold [data, data + bytes) (a
// range of memory this process has mapped) as a first write to them would,
// but without writing: no byte of them changes, so other threads may read
// and write the range meanwhile. The pages then take their memory as if
// written. Lets one thread bear the cost of first touching fresh memory
// that another is about to fill. Does nothing where the kernel cannot
// (Linux before 5.14) or the system has no such call.
void populate_for_writing(const void* data, std::size_t bytes);

}  // namespace glimra_host
