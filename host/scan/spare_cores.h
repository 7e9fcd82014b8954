// The cores a scan's workers leave idle, shared between the scan and its
// workers: the scan counts a core taken for each worker that holds a file,
// and a worker about to sweep a binary borrows the idle ones for its sweep's
// threads and gives them back after, so that the last large files do not
// leave cores idle while fifteen workers never start fifteen threads each.
#pragma once

#include <cstdint>

namespace glimra_host::scan {

// The environment variable naming the descriptor of the shared count.
inline constexpr const char* spare_cores_variable = "GLIMRA_SCAN_CORES";
// The descriptor a worker finds the count on.
inline constexpr int spare_cores_descriptor = 3;
// The environment variable holding a core's share of the scan: the bytes of
// all its files over the cores.
inline constexpr const char* core_share_variable = "GLIMRA_SCAN_CORE_SHARE";

// In the scan: makes the count, starting at cores; -1 where it cannot be
// shared (every sweep then takes one thread).
int make_spare_cores(unsigned cores);
// In the scan: one core more (+1) or less (-1) is idle.
void add_spare_cores(int change);

// In a worker: the threads its sweep may use, at least one and at most
// `most`, taking that many less one of the idle cores, and at least `least`
// even when fewer are idle; give them back with return_cores(threads).
unsigned borrow_cores(unsigned most, unsigned least = 1);
void return_cores(unsigned threads);

// The bytes of a file for each thread its sweep is worth: a thread costs
// its start and its decoder's memo, which a small file's sweep does not
// win back, and a sweep slices its code by the MiB.
inline constexpr std::uint64_t bytes_a_sweep_thread = std::uint64_t{2} << 20;
// The sweep threads a file of this size is worth: at least one.
unsigned sweep_threads_worth(std::uint64_t file_bytes);

// In a worker: the threads a file of this size takes even from busy cores,
// as many as the cores' shares of the scan it holds (one where the scan
// gave no share). The largest files start first, while every core is busy:
// a file larger than a core's share would otherwise sweep on one thread and
// end long after the rest, its cores taken back from the small files'
// workers for as long as it sweeps.
unsigned core_shares_of(std::uint64_t file_bytes);

}  // namespace glimra_host::scan
