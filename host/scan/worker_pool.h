// Running a list of tasks, each in a child process of this very program, with
// at most `jobs` of them at once. Each child's standard output and standard
// error are collected; nothing is shared between children, so a child that
// crashes or runs out of memory takes only its own task with it.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace glimra_host::scan {

// The environment variable through which each child learns the pid of the
// process that started it, so that it can end with it (end_with_parent).
inline constexpr const char* parent_variable = "GLIMRA_SCAN_PARENT";

struct WorkerResult {
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
  std::string out;
  std::string err;  // its last 64 KiB at most
};

// Starts `/proc/self/exe` with arguments(i) (after the program name) for each
// task i, in order, keeping at most jobs children running; calls done(i,
// result) as each one ends, in the order they end. False with error set when
// a child cannot be started at all (a problem of the host). A child that
// cannot be started for want of descriptors or processes while others run
// only lowers the number run at once.
bool run_workers(std::size_t tasks, unsigned jobs,
                 const std::function<std::vector<std::string>(std::size_t)>& arguments,
                 const std::function<void(std::size_t, WorkerResult&&)>& done, std::string& error);

// The most workers, up to jobs, whose pipes fit in the descriptors this
// process may open (the soft limit raised towards the hard one first, as far
// as they need); at least one. allowed_files is set to the limit when it
// lowers the number.
unsigned workers_within_descriptors(unsigned jobs, std::size_t& allowed_files);

// In a child started by run_workers: ends this process when the one that
// started it ends (on Linux the kernel sends SIGKILL then), and at once when
// it has already ended, so that killing a scan never leaves its workers
// running. Elsewhere only the second check is made.
void end_with_parent();

// The number of processors this process may run on.
unsigned available_processors();

}  // namespace glimra_host::scan
