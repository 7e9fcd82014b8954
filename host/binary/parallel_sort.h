// Sorting a long list on several threads, for the lists of addresses a
// large program's load sorts while the other cores wait: the list is cut
// into a run a thread, the runs are sorted at once, then merged in pairs
// (the pairs of a round at once) until one run is left; a list that is
// already a few ascending runs is merged as it stands. The order is that
// of std::stable_sort when `stable`, else that of std::sort where equal
// elements are alike; either way it does not depend on the thread count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <thread>
#include <vector>

#include "host/binary/parallel_runs.h"

namespace glimra_host {

template <typename T, typename Less>
void parallel_sort(std::vector<T>& list, Less less, unsigned threads, bool stable) {
  // A list of a few ascending runs (a file's tables one after the other)
  // is merged run by run, in one pass a run. Where it descends is looked
  // for in parts of it side by side, each part from the element before it.
  constexpr std::size_t few_runs = 8;
  const std::size_t parts = runs_for(list.size(), threads);
  std::vector<std::vector<std::size_t>> descents(parts);
  run_parallel(parts, [&](std::size_t k) {
    const std::size_t last = list.size() * (k + 1) / parts;
    for (std::size_t i = std::max<std::size_t>(1, list.size() * k / parts);
         i < last && descents[k].size() < few_runs; ++i)
      if (less(list[i], list[i - 1])) descents[k].push_back(i);
  });
  std::vector<std::size_t> run_ends;
  for (const std::vector<std::size_t>& part : descents)
    for (std::size_t i = 0; i < part.size() && run_ends.size() < few_runs; ++i) run_ends.push_back(part[i]);
  if (run_ends.size() < few_runs) {
    run_ends.push_back(list.size());
    for (std::size_t k = 1; k < run_ends.size(); ++k)
      std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(run_ends[k - 1]),
                         list.begin() + static_cast<std::ptrdiff_t>(run_ends[k]), less);
    return;
  }
  if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
  // Below this a thread costs more than it saves.
  constexpr std::size_t least_per_run = std::size_t{1} << 15;
  const std::size_t runs =
      std::max<std::size_t>(1, std::min<std::size_t>(threads, list.size() / least_per_run));
  if (runs == 1) {
    if (stable) std::stable_sort(list.begin(), list.end(), less);
    else std::sort(list.begin(), list.end(), less);
    return;
  }
  std::vector<std::size_t> bounds(runs + 1);
  for (std::size_t k = 0; k <= runs; ++k) bounds[k] = list.size() * k / runs;
  auto at = [&](std::size_t index) { return list.begin() + static_cast<std::ptrdiff_t>(index); };
  run_parallel(runs, [&](std::size_t k) {
    if (stable) std::stable_sort(at(bounds[k]), at(bounds[k + 1]), less);
    else std::sort(at(bounds[k]), at(bounds[k + 1]), less);
  });
  // Each merge joins a run with the one after it, which keeps equal
  // elements in list order.
  while (bounds.size() > 2) {
    const std::size_t pairs = (bounds.size() - 1) / 2;
    run_parallel(pairs, [&](std::size_t p) {
      std::inplace_merge(at(bounds[2 * p]), at(bounds[2 * p + 1]), at(bounds[2 * p + 2]), less);
    });
    std::vector<std::size_t> merged;
    for (std::size_t k = 0; k < bounds.size(); k += 2) merged.push_back(bounds[k]);
    if (merged.back() != bounds.back()) merged.push_back(bounds.back());
    bounds = std::move(merged);
  }
}

}  // namespace glimra_host
