// Runs a program as a child and reports, besides what it wrote and how it
// ended, the most memory it held at once (its peak resident set).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glimra_test {

struct MeasuredRun {
  int status = -1;             // exit status, or 128 + signal number
  std::string out;             // standard output
  std::string err;             // standard error
  std::uint64_t peak_rss = 0;  // bytes
};

// Standard output and error go to files in scratch_dir, so that a child that
// writes megabytes never blocks on a pipe. `setup` runs in the child before
// exec (for resource limits).
MeasuredRun run_measured(const std::string& program, const std::vector<std::string>& args,
                         const std::string& scratch_dir, void (*setup)() = nullptr);

// The same for glimra-host.
MeasuredRun run_host_measured(const std::vector<std::string>& args, const std::string& scratch_dir,
                              void (*setup)() = nullptr);

}  // namespace glimra_test
