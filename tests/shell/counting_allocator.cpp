// A counting allocator for the allocation probe builds of the plug-in: it
// replaces every form of operator new and delete inside the probe library
// (libstdc++ is linked in statically, so the library's own allocations and
// those of its C++ library all come here), counts them per plug-in
// operation, and fails the one the host asks for. Never part of a
// deliverable.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#if defined(_WIN32)
#include <malloc.h>
#endif

#include "sdk/plugin_descriptor.h"
#include "tests/shell/allocation_probe.h"

extern "C" __attribute__((visibility("default"))) AllocationProbe glimra_allocation_probe;
AllocationProbe glimra_allocation_probe;

extern "C" plugin_t PLUGIN;

namespace {

AllocationProbe& probe = glimra_allocation_probe;
bool counting = false;  // only inside an operation

// Null when this allocation is the one to fail.
void* allocate(std::size_t size, std::size_t alignment, bool throws) {
  if (counting) {
    const std::uint64_t number = ++probe.made;
    if (probe.on_allocation != nullptr) probe.on_allocation(number);
    if (number == probe.fail_at) {
      probe.failed = throws ? 1 : 2;
      return nullptr;
    }
  }
  if (size == 0) size = 1;
  void* block = nullptr;
  if (alignment == 0) {
    block = std::malloc(size);
  } else {
#if defined(_WIN32)
    block = _aligned_malloc(size, alignment);
#else
    if (posix_memalign(&block, alignment, size) != 0) block = nullptr;
#endif
  }
  if (block != nullptr && counting) ++probe.balance;
  return block;
}

// aligned: the block came from an aligned form, which Windows gives back its
// own way.
void release(void* block, bool aligned = false) {
  if (block == nullptr) return;
  if (counting) --probe.balance;
#if defined(_WIN32)
  if (aligned) {
    _aligned_free(block);
    return;
  }
#endif
  (void)aligned;
  std::free(block);
}

void* allocate_or_throw(std::size_t size, std::size_t alignment) {
  void* block = allocate(size, alignment, true);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

// One operation's count, from zero.
struct Counting {
  Counting() {
    probe.made = 0;
    probe.failed = 0;
    probe.balance = 0;
    counting = true;
  }
  ~Counting() { counting = false; }
};

// ---- Stepping and the log, for a host that does not know the probe ----

const char* steps = nullptr;  // GLIMRA_PROBE_STEPS
std::uint64_t runs = 0;
std::FILE* log_file = nullptr;

// The r-th number of the list (from 1), or 0 past its end.
std::uint64_t step_of_run(std::uint64_t r) {
  const char* at = steps;
  for (std::uint64_t i = 1; i < r && at != nullptr; ++i) {
    at = std::strchr(at, ',');
    if (at != nullptr) ++at;
  }
  return at != nullptr ? std::strtoull(at, nullptr, 10) : 0;
}

void before_run() {
  ++runs;
  if (steps != nullptr) probe.fail_at = step_of_run(runs);
}

void after_run() {
  if (log_file == nullptr) return;
  std::fprintf(log_file, "%llu %llu %d %lld\n", static_cast<unsigned long long>(probe.fail_at),
               static_cast<unsigned long long>(probe.made), probe.failed,
               static_cast<long long>(probe.balance));
  std::fflush(log_file);
}

plugin_init_t real_init = nullptr;
#if GLIMRA_IDA_LEVEL == 7
plugin_run7_t real_run = nullptr;
bool GLIMRA_PLUGIN_CALL counted_run(std::size_t code) {
  before_run();
  bool answer;
  {
    Counting counting;
    answer = real_run(code);
  }
  after_run();
  return answer;
}
#else
plugin_run6_t real_run = nullptr;
void GLIMRA_PLUGIN_CALL counted_run(int code) {
  before_run();
  {
    Counting counting;
    real_run(code);
  }
  after_run();
}
#endif

int GLIMRA_PLUGIN_CALL counted_init() {
  Counting counting;
  return real_init();
}

// Runs when the host loads the library, before it reads the descriptor: the
// operations are wrapped in place.
__attribute__((constructor)) void wrap_operations() {
  real_init = PLUGIN.init;
  PLUGIN.init = counted_init;
#if GLIMRA_IDA_LEVEL == 7
  real_run = PLUGIN.run.run7;
  PLUGIN.run.run7 = counted_run;
#else
  real_run = PLUGIN.run.run6;
  PLUGIN.run.run6 = counted_run;
#endif
  steps = std::getenv("GLIMRA_PROBE_STEPS");
  if (const char* path = std::getenv("GLIMRA_PROBE_LOG")) log_file = std::fopen(path, "ab");
}

}  // namespace

// clang-format off
void* operator new(std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new[](std::size_t size) { return allocate_or_throw(size, 0); }
void* operator new(std::size_t size, std::align_val_t a) { return allocate_or_throw(size, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t size, std::align_val_t a) { return allocate_or_throw(size, static_cast<std::size_t>(a)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, false); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size, 0, false); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, static_cast<std::size_t>(a), false); }
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocate(size, static_cast<std::size_t>(a), false); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, std::size_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t) noexcept { release(block); }
void operator delete(void* block, std::align_val_t) noexcept { release(block, true); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block, true); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block, true); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block, true); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block, true); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block, true); }
// clang-format on
