// A counting allocator for the allocation probe builds of the plug-in: it
// replaces every form of operator new and delete inside the probe library
// (libstdc++ is linked in statically, so the library's own allocations and
// those of its C++ library all come here), counts them per plug-in
// operation, and fails the one the host asks for. Never part of a
// deliverable.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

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
  if (alignment <= alignof(std::max_align_t)) {
    block = std::malloc(size);
  } else if (posix_memalign(&block, alignment, size) != 0) {
    block = nullptr;
  }
  if (block != nullptr && counting) ++probe.balance;
  return block;
}

void release(void* block) {
  if (block == nullptr) return;
  if (counting) --probe.balance;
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

std::uint64_t step_after = 0;
bool stepping = false;
std::uint64_t runs = 0;
int log_fd = -1;

void before_run() {
  ++runs;
  if (stepping) probe.fail_at = runs > step_after ? runs - step_after : 0;
}

void after_run() {
  if (log_fd < 0) return;
  char line[128];
  const int length = std::snprintf(
      line, sizeof line, "%llu %llu %d %lld\n", static_cast<unsigned long long>(probe.fail_at),
      static_cast<unsigned long long>(probe.made), probe.failed, static_cast<long long>(probe.balance));
  if (length > 0 && write(log_fd, line, static_cast<std::size_t>(length)) < 0) {
    // A lost log line shows as a missing run in the test.
  }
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
  if (const char* after = std::getenv("GLIMRA_PROBE_STEP_AFTER")) {
    stepping = true;
    step_after = std::strtoull(after, nullptr, 10);
  }
  if (const char* path = std::getenv("GLIMRA_PROBE_LOG"))
    log_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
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
void operator delete(void* block, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { release(block); }
// clang-format on
