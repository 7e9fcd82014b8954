// The control record of the counting allocator that the allocation probe
// builds of the plug-in carry (counting_allocator.cpp), as the probe exports
// it under the name glimra_allocation_probe.
#pragma once

#include <cstdint>

struct AllocationProbe {
  // Set by the host: the number of the allocation that fails (1 for the
  // first of the operation, 0 for none), counted from the start of each
  // start or run operation.
  std::uint64_t fail_at = 0;
  // Called at each allocation of an operation, before it is made or failed,
  // with its number; may be null.
  void (*on_allocation)(std::uint64_t number) = nullptr;

  // Kept by the allocator for the last operation.
  std::uint64_t made = 0;  // allocations asked for, the failed one included
  // Whether the allocation fail_at was reached: 0 no, 1 yes and it threw
  // std::bad_alloc, 2 yes and it answered null (a nothrow form, whose
  // caller may do without).
  int failed = 0;
  std::int64_t balance = 0;  // allocations made less those freed
};

// Stepping, for a host that knows nothing of the probe (glimra-host): when
// GLIMRA_PROBE_STEPS holds a list of numbers separated by commas, run
// operation r fails the allocation the r-th number names (0: none); runs
// past the list fail none. When GLIMRA_PROBE_LOG names a file, each run
// operation appends a line "FAIL_AT MADE FAILED BALANCE".
