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

struct WorkerResult {
  int exit_status = -1;  // when it exited
  int signal = 0;        // when a signal ended it
  std::string out;
  std::string err;  // its last 64 KiB at most
};

// Starts `/proc/self/exe` with arguments(i) (after the program name) for each
// task i, in order, keeping at most jobs children running; calls done(i,
// result) as each one ends, in the order they end. False with error set when
// a child cannot be started at all (a problem of the host).
bool run_workers(std::size_t tasks, unsigned jobs,
                 const std::function<std::vector<std::string>(std::size_t)>& arguments,
                 const std::function<void(std::size_t, WorkerResult&&)>& done, std::string& error);

// The number of processors this process may run on.
unsigned available_processors();

}  // namespace glimra_host::scan
