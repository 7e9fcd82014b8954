// Sorting on several threads gives std::stable_sort's order whatever the
// thread count: lists cut into an odd number of runs, lists that are a few
// ascending runs already (merged as they stand) and lists of many equal
// keys, whose order among equals shows a merge that takes them out of turn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

#include "host/binary/parallel_sort.h"

namespace {

using Entry = std::pair<std::uint32_t, std::uint32_t>;  // key, place in the list

struct SortCase {
  const char* name;
  std::size_t size;
  std::uint32_t keys;  // keys drawn from [0, keys); 0: ascending runs instead
  std::size_t runs;    // with keys 0: how many ascending runs
};

std::vector<Entry> make_list(const SortCase& c) {
  std::vector<Entry> list(c.size);
  std::mt19937 random(7);
  for (std::size_t i = 0; i < c.size; ++i) {
    const std::uint32_t key = c.keys > 0 ? static_cast<std::uint32_t>(random() % c.keys)
                                         : static_cast<std::uint32_t>((i * c.runs) % c.size / c.runs);
    list[i] = {key, static_cast<std::uint32_t>(i)};
  }
  return list;
}

TEST(ParallelSort, GivesTheStableSortsOrder) {
  const std::size_t big = (std::size_t{1} << 15) * 7 + 13;  // seven runs and a bit on enough threads
  const SortCase cases[] = {
      {"empty", 0, 10, 0},
      {"one", 1, 10, 0},
      {"short", 100, 10, 0},
      {"long_distinct", big, 1u << 30, 0},
      {"long_few_keys", big, 5, 0},
      {"two_runs", big, 0, 2},
      {"eight_runs", big, 0, 8},
      {"nine_runs", big, 0, 9},
      // Runs that meet where the search for them cuts the list (parts of
      // 4096 and more, as many as threads): at a half and at thirds.
      {"two_runs_at_the_cut", 4096 * 6, 0, 2},
      {"three_runs_at_the_cuts", 4096 * 6, 0, 3},
  };
  auto by_key = [](const Entry& a, const Entry& b) { return a.first < b.first; };
  for (const SortCase& c : cases) {
    std::vector<Entry> expected = make_list(c);
    std::stable_sort(expected.begin(), expected.end(), by_key);
    for (unsigned threads : {1u, 2u, 3u, 5u, 15u}) {
      SCOPED_TRACE(testing::Message() << c.name << " on " << threads << " threads");
      std::vector<Entry> stable = make_list(c);
      glimra_host::parallel_sort(stable, by_key, threads, true);
      EXPECT_TRUE(stable == expected);
      // Unstable: the same keys in order.
      std::vector<Entry> any = make_list(c);
      glimra_host::parallel_sort(any, by_key, threads, false);
      ASSERT_EQ(any.size(), expected.size());
      EXPECT_TRUE(std::equal(any.begin(), any.end(), expected.begin(),
                             [](const Entry& a, const Entry& b) { return a.first == b.first; }));
    }
  }
}

}  // namespace
