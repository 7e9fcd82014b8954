// Large buffers that a load writes once from end to end (the file's bytes,
// the item table) are asked to be backed by huge pages: on some machines
// taking their page faults 4 KiB at a time costs as much as decoding.
#pragma once

#include <cstddef>

namespace glimra_host {

// Advises the kernel for the whole 2 MiB pages inside [data, data + bytes);
// a hint only, without effect where the kernel does not take it.
void prefer_huge_pages(const void* data, std::size_t bytes);

}  // namespace glimra_host
