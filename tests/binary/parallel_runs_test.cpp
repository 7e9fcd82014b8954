// Runs on kept threads: every run of a call exactly once, call after call
// on the same threads, from inside another call's run and from several
// threads at once, where a run claimed twice, a run lost or a call that
// returns before its last run ends shows as a wrong count; and the kept
// threads, which outlive the code that started them, take no signal sent
// to the process.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#endif

#include "host/binary/parallel_runs.h"

namespace {

using glimra_host::run_parallel;

// Runs `runs` runs of a job that counts each one (and makes a run wait a
// little now and then, so that runs overlap), then checks the counts once
// the call has returned.
void expect_each_run_once(std::size_t runs) {
  std::vector<std::atomic<int>> counts(runs);
  run_parallel(runs, [&](std::size_t k) {
    if (k % 7 == 3) std::this_thread::yield();
    counts[k].fetch_add(1);
  });
  for (std::size_t k = 0; k < runs; ++k) ASSERT_EQ(counts[k].load(), 1) << "run " << k << " of " << runs;
}

TEST(ParallelRuns, EveryRunOnceCallAfterCall) {
  for (int round = 0; round < 50; ++round)
    for (std::size_t runs : {0, 1, 2, 3, 15, 16, 40}) expect_each_run_once(runs);
}

TEST(ParallelRuns, CallsFromInsideARunAndFromSeveralThreads) {
  // Each run of the outer call makes a call of its own, while the kept
  // threads are busy with the outer call's runs.
  constexpr std::size_t outer = 12, inner = 9;
  std::vector<std::atomic<int>> counts(outer * inner);
  run_parallel(outer, [&](std::size_t k) {
    run_parallel(inner, [&](std::size_t j) { counts[k * inner + j].fetch_add(1); });
  });
  for (std::size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(counts[i].load(), 1) << i;

  // Four threads of their own make calls at once.
  std::vector<std::thread> callers;
  std::atomic<bool> failed{false};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 100; ++round) {
        std::vector<std::atomic<int>> mine(10);
        run_parallel(mine.size(), [&](std::size_t k) { mine[k].fetch_add(1); });
        for (const auto& count : mine)
          if (count.load() != 1) failed = true;
      }
    });
  }
  for (std::thread& caller : callers) caller.join();
  EXPECT_FALSE(failed.load());
}

#if !defined(_WIN32)
// A program that holds a signal in its threads and waits for it in one (as
// the interactive host does with SIGTERM) gets it there, though kept
// threads started before it held the signal: SIGUSR1 taken by a kept
// thread would end the test.
TEST(ParallelRuns, KeptThreadsTakeNoSignalOfTheProcess) {
  run_parallel(4, [](std::size_t) {});  // three kept threads at least from here on
  sigset_t usr1;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigset_t before;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &usr1, &before), 0);
  ASSERT_EQ(kill(getpid(), SIGUSR1), 0);
  const timespec wait{5, 0};
  EXPECT_EQ(sigtimedwait(&usr1, nullptr, &wait), SIGUSR1);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}
#endif

}  // namespace
