#include "host/program/heap_growth.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace glimra_host {

void keep_heap_margins() {
#if defined(__GLIBC__)
  // M_TOP_PAD is what a heap grows by beyond a request and what a trim
  // leaves behind; setting it also fixes the allocator's mmap threshold, as
  // any explicit setting does.
  mallopt(M_TOP_PAD, 64 << 20);
#endif
}

}  // namespace glimra_host
