// The idle cores the scan's workers borrow for their sweeps: what a sweep
// gets with few or no cores idle, that a large file's share is taken even
// from busy cores, and that the count comes back whole.
#include <gtest/gtest.h>

#include <cstdlib>

#include "host/scan/spare_cores.h"

namespace {

using namespace glimra_host::scan;

// What one borrow finds idle: as many as a sweep may take at most, less its
// own core.
int idle_now() {
  const unsigned threads = borrow_cores(1000);
  return_cores(threads);
  return static_cast<int>(threads) - 1;
}

TEST(SpareCores, BorrowsIdleCoresAndALargeFilesShare) {
  constexpr int cores = 8;
  ASSERT_GE(make_spare_cores(cores), 0);
  struct Case {
    const char* what;
    int idle;  // before the borrow
    unsigned most, least;
    unsigned threads;
    int idle_after;  // what the next sweep finds while these threads run
  } cases[] = {
      {"a small file takes its own core only", 5, 1, 4, 1, 5},
      {"idle cores up to what the file is worth", 5, 3, 1, 3, 3},
      {"no more than are idle", 2, 6, 1, 3, 0},
      {"a share taken from busy cores", 0, 6, 3, 3, 0},
      {"idle cores beyond the share", 4, 6, 2, 5, 0},
      {"a share never past what the file is worth", 0, 2, 5, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    add_spare_cores(c.idle - cores);
    const unsigned threads = borrow_cores(c.most, c.least);
    EXPECT_EQ(threads, c.threads);
    EXPECT_EQ(idle_now(), c.idle_after);
    return_cores(threads);
    EXPECT_EQ(idle_now(), c.idle);
    add_spare_cores(cores - c.idle);
  }
  // A share taken from busy cores leaves the count below zero, so that a
  // sweep started meanwhile finds nothing idle until it is given back.
  add_spare_cores(-cores);
  const unsigned large = borrow_cores(8, 4);
  add_spare_cores(2);
  EXPECT_EQ(idle_now(), 0);
  return_cores(large);
  EXPECT_EQ(idle_now(), 2);
}

TEST(SpareCores, SharesOfAFileRoundUp) {
  unsetenv(core_share_variable);
  EXPECT_EQ(core_shares_of(1u << 30), 1u);
  setenv(core_share_variable, "100", 1);
  EXPECT_EQ(core_shares_of(0), 1u);
  EXPECT_EQ(core_shares_of(100), 1u);
  EXPECT_EQ(core_shares_of(101), 2u);
  EXPECT_EQ(core_shares_of(1000), 10u);
  unsetenv(core_share_variable);
}

}  // namespace
