// Keeps freed large blocks for reuse, for the fuzz programs that run
// std::regex as their oracle.
//
// libstdc++'s regex executor allocates a table as large as the whole
// automaton for every search and for every look-ahead, and the INSTS
// expression holds a look-ahead at each character. AddressSanitizer maps
// every block above 128 KiB afresh and unmaps it on free, so nearly all the
// time went into page faults. Blocks of 64 KiB and more are therefore kept
// here after delete and handed out again for the next request of the same
// size. They remain AddressSanitizer's blocks (overruns are still caught);
// only a use after free of such a block goes unnoticed, and the parsers
// under test never allocate that much for the short inputs they get.
#include <malloc.h>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t large_block = std::size_t{64} << 10;

struct Kept {
  void* block = nullptr;
  std::size_t size = 0;
};
std::array<Kept, 64> kept;

void* allocate(std::size_t size) {
  if (size >= large_block) {
    for (Kept& k : kept) {
      if (k.block != nullptr && k.size == size) {
        void* block = k.block;
        k.block = nullptr;
        return block;
      }
    }
  }
  return std::malloc(size == 0 ? 1 : size);
}

void release(void* block) {
  if (block == nullptr) return;
  const std::size_t size = malloc_usable_size(block);
  if (size >= large_block) {
    for (Kept& k : kept) {
      if (k.block == nullptr) {
        k = {block, size};
        return;
      }
    }
  }
  std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
