#include "host/binary/parallel_runs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#if !defined(_WIN32)
#include <pthread.h>

#include <csignal>
#endif

namespace glimra_host {
namespace {

// One call of run_on_threads: its runs, claimed one at a time by the caller
// and by the kept threads.
struct Batch {
  void (*call)(void*, std::size_t) = nullptr;
  void* context = nullptr;
  std::size_t runs = 0;
  std::atomic<std::size_t> next{0};  // the next run to claim
  std::size_t helpers = 0;           // kept threads claiming its runs; under the lock
};

// Runs the batch's runs until none is left to claim. A run that throws
// ends the process, as it did on a thread of its own: the batch lives in
// its caller's frame, which the other threads still use.
void claim_runs(Batch& batch) noexcept {
  for (std::size_t k; (k = batch.next.fetch_add(1, std::memory_order_relaxed)) < batch.runs;)
    batch.call(batch.context, k);
}

// Holds the signals sent to the process (all but those of a thread's own
// faults) on the calling thread while it lives, so that the threads it
// starts are born holding them. A kept thread outlives the code that
// started it, and a signal must go where the program waits for it or
// handles it, as when no such thread was there: the interactive host holds
// SIGINT and SIGTERM in every thread and takes them in one.
class HeldSignals {
 public:
  HeldSignals() {
#if !defined(_WIN32)
    sigset_t held;
    sigfillset(&held);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
#endif
  }
  ~HeldSignals() {
#if !defined(_WIN32)
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
#endif
  }
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;

 private:
#if !defined(_WIN32)
  sigset_t before_;
#endif
};

class KeptThreads {
 public:
  void run(Batch& batch) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A thread for every run beside the caller's; started once and kept.
    if (threads_ < batch.runs - 1) {
      const HeldSignals held;
      while (threads_ < batch.runs - 1) {
        std::thread([this] { serve(); }).detach();
        ++threads_;
      }
    }
    queue_.push_back(&batch);
    work_.notify_all();
    lock.unlock();
    claim_runs(batch);
    lock.lock();
    // No run is left to claim: no thread finds the batch from now on, and
    // the runs still under way are those of its helpers.
    if (auto it = std::find(queue_.begin(), queue_.end(), &batch); it != queue_.end()) queue_.erase(it);
    finished_.wait(lock, [&] { return batch.helpers == 0; });
  }

 private:
  [[noreturn]] void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [&] { return !queue_.empty(); });
      Batch& batch = *queue_.front();
      if (batch.next.load(std::memory_order_relaxed) >= batch.runs) {
        queue_.pop_front();  // every run claimed; its caller waits for the last ones
        continue;
      }
      ++batch.helpers;
      lock.unlock();
      claim_runs(batch);
      lock.lock();
      if (--batch.helpers == 0) finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;      // a batch was queued
  std::condition_variable finished_;  // a batch lost its last helper
  std::deque<Batch*> queue_;          // batches with runs perhaps left to claim, oldest first
  std::size_t threads_ = 0;
};

}  // namespace

void run_on_threads(std::size_t runs, void (*call)(void* context, std::size_t k), void* context) {
  if (runs == 0) return;
  // Never destroyed: the kept threads wait on it until the process ends.
  static KeptThreads* const kept = new KeptThreads;
  Batch batch;
  batch.call = call;
  batch.context = context;
  batch.runs = runs;
  kept->run(batch);
}

}  // namespace glimra_host
