// Running one job on runs of a list, a thread a run: the load's passes
// over a large program's millions of addresses, functions and pointers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

namespace glimra_host {

// Calls call(context, k) for every k in [0, runs) and returns when all
// calls are done. The calling thread takes runs too, beside threads that
// the process starts once and keeps: up to one a run of the largest call,
// each taking the runs of the oldest call that has any left. So the runs of
// a call made while others are under way (one made from inside a run) are
// done, if by fewer threads. The kept threads hold every signal sent to
// the process (all but their own faults), so that signals reach the
// threads that wait for them or handle them. A run that throws ends the
// process.
void run_on_threads(std::size_t runs, void (*call)(void* context, std::size_t k), void* context);

// Calls job(k) for every k in [0, runs), the runs side by side as
// run_on_threads runs them, and returns when all are done. The threads
// are kept from one call to the next: a large program's load makes a score
// of such calls, and starting fifteen threads anew took about a millisecond
// each time.
template <typename Job>
void run_parallel(std::size_t runs, Job job) {
  if (runs <= 1) {
    if (runs == 1) job(std::size_t{0});
    return;
  }
  run_on_threads(
      runs, [](void* context, std::size_t k) { (*static_cast<Job*>(context))(k); }, &job);
}

// How many runs `threads` threads (0: one per core) share a list of
// `count` in; short lists are not worth a thread.
inline std::size_t runs_for(std::size_t count, unsigned threads) {
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  constexpr std::size_t least = std::size_t{1} << 12;
  return std::max<std::size_t>(1, std::min<std::size_t>(threads, count / least));
}

// The runs' elements one after another, in run order, in a vector made at
// their whole size at once: grown run by run, a list of megabytes would be
// copied, and its memory faulted in, several times over.
template <typename T>
std::vector<T> concatenated(const std::vector<std::vector<T>>& runs) {
  std::size_t total = 0;
  for (const std::vector<T>& run : runs) total += run.size();
  std::vector<T> all;
  all.reserve(total);
  for (const std::vector<T>& run : runs) all.insert(all.end(), run.begin(), run.end());
  return all;
}

}  // namespace glimra_host
