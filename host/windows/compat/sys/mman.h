// Windows build: no file mapping through this interface. mmap always fails,
// so that readers take their plain reading path instead.
#pragma once

#include <errno.h>
#include <stddef.h>
#include <sys/types.h>

#define PROT_READ 1
#define MAP_PRIVATE 2
#define MAP_FAILED ((void*)-1)
#define MADV_SEQUENTIAL 2
#define MADV_DONTNEED 4
#define MADV_HUGEPAGE 14

inline void* mmap(void*, size_t, int, int, int, off_t) {
  errno = ENODEV;
  return MAP_FAILED;
}
inline int munmap(void*, size_t) { return 0; }
inline int madvise(void*, size_t, int) { return 0; }
