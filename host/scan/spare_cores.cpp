/*
 * Keeps one count of idle cores in shared memory, changed by atomic operations without a lock. The
 * process that makes the count adjusts it as cores fall idle or busy; a worker maps the same
 * memory on its first borrow, takes cores before a sweep and must return the same number
 * afterwards.
 */
#include "host/scan/spare_cores.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>

namespace glimra_host::scan {

namespace {

std::atomic<int>* spare = nullptr;

std::atomic<int>* map_count(int fd) {
  void* at = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  return at == MAP_FAILED ? nullptr : static_cast<std::atomic<int>*>(at);
}

}  // namespace

int make_spare_cores(unsigned cores) {
#if defined(__linux__)
  int fd = memfd_create("glimra-scan-cores", MFD_CLOEXEC);
  if (fd < 0) return -1;
  // A new memfd is empty, so it needs a size before the count in it can be touched.
  if (ftruncate(fd, sizeof(std::atomic<int>)) != 0 || (spare = map_count(fd)) == nullptr) {
    close(fd);
    return -1;
  }
  spare->store(static_cast<int>(cores));
  return fd;
#else
  (void)cores;
  return -1;
#endif
}

void add_spare_cores(int change) {
  if (spare != nullptr) spare->fetch_add(change);
}

unsigned borrow_cores(unsigned most, unsigned least) {
  if (most <= 1) return 1;
  least = std::clamp(least, 1u, most);
  if (spare == nullptr) {
    const char* named = std::getenv(spare_cores_variable);
    // Without the variable, the descriptor may be something unrelated, so it is not mapped.
    if (named == nullptr || std::atoi(named) != spare_cores_descriptor) return 1;
    spare = map_count(spare_cores_descriptor);
    if (spare == nullptr) return 1;
  }
  const int wanted = static_cast<int>(std::min(most - 1, 1u << 16));
  const int due = static_cast<int>(std::min(least - 1, 1u << 16));
  // The count goes below zero by what a file takes beyond the idle cores,
  // so that no other sweep borrows until it is given back.
  int idle = spare->load();
  int taken = 0;
  do {
    // With 3 idle, most 8 and least 5, this takes max(min(3, 7), 4) = 4: the count drops to -1 and
    // the sweep gets 5 threads. A failed exchange reloads idle, so taken is worked out afresh.
    taken = std::max(std::min(idle, wanted), due);
  } while (taken > 0 && !spare->compare_exchange_weak(idle, idle - taken));
  return 1 + static_cast<unsigned>(taken > 0 ? taken : 0);
}

unsigned sweep_threads_worth(std::uint64_t file_bytes) {
  return static_cast<unsigned>(std::clamp<std::uint64_t>(file_bytes / bytes_a_sweep_thread, 1, 1u << 16));
}

unsigned core_shares_of(std::uint64_t file_bytes) {
  const char* named = std::getenv(core_share_variable);
  const std::uint64_t share = named == nullptr ? 0 : std::strtoull(named, nullptr, 10);
  if (share == 0) return 1;
  // Rounded up: 250 bytes at a share of 100 make 3.
  return static_cast<unsigned>(std::clamp<std::uint64_t>((file_bytes + share - 1) / share, 1, 1u << 16));
}

void return_cores(unsigned threads) {
  if (spare != nullptr && threads > 1) spare->fetch_add(static_cast<int>(threads - 1));
}

}  // namespace glimra_host::scan
