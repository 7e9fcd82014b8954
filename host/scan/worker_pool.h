// The scan's workers: child processes of this very program, each serving one
// file after another over its pipes. Nothing is shared between workers, so a
// worker that crashes or runs out of memory takes only its own file with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/scan/result_json.h"

namespace glimra_host::scan {

// The environment variable through which each child learns the pid of the
// process that started it, so that it can end with it (end_with_parent).
inline constexpr const char* parent_variable = "GLIMRA_SCAN_PARENT";

// What a pool reports of one file when its worker did not give a result:
// the outcome (not Scanned), the one-line reason naming the file, and the
// signal that ended the worker (Crashed).
struct FileFailure {
  Outcome outcome = Outcome::Failed;
  std::string reason;
  int signal = 0;
};

// What the pool does with a result whose header has come: read it whole and
// hand it over (Hold), hand it over piece by piece as it comes (Stream, for
// bytes that go out at once; Spill, for bytes kept aside, so that a result
// cut off is only its file's failure), or leave it in the worker's pipe for
// now, the worker waiting with it (Wait: asked again after the next result
// has been handed over).
enum class Take { Hold, Stream, Spill, Wait };

struct PoolSettings {
  unsigned jobs = 1;
  std::vector<std::string> worker_arguments;  // after the program name
  unsigned timeout_seconds = 0;               // per file; 0 for none
  std::optional<std::uint64_t> max_memory;    // each worker's address space
  int spare_cores_fd = -1;                    // set by serve_files (spare_cores.h)
  std::uint64_t total_bytes = 0;              // of all the files: what a core's share is (spare_cores.h)
};

struct PoolCalls {
  std::function<std::string(std::size_t file)> path;
  std::function<Take(std::size_t file, std::size_t size)> take;
  // (Stream, Spill) each piece in order and then an empty one; false stops
  // the scan (the output cannot be written).
  std::function<bool(std::size_t file, std::string_view piece)> result;
  // A held result whole, handed over rather than copied.
  std::function<void(std::size_t file, std::string&& whole)> held;
  std::function<void(std::size_t file, FileFailure&&)> failure;
  // Whether a file is small enough for the next to wait behind it in its
  // worker's input (unset: never).
  std::function<bool(std::size_t file)> may_queue_behind;
};

// Serves files 0 to files-1, in that order, to at most jobs workers: each a
// child process of this very program ("--scan-worker -") that takes one file
// after another. A worker that crashes, exceeds its memory or the timeout
// costs the file it held and is replaced. Every file ends in exactly one call
// of calls.held, calls.result with its last (empty) piece, or calls.failure. False
// with error set when no worker can be started at all or a result cannot be
// written (a problem of the host).
bool serve_files(std::size_t files, const PoolSettings& settings, const PoolCalls& calls, std::string& error);

// The most workers, up to jobs, whose pipes fit in the descriptors this
// process may open (the soft limit raised towards the hard one first, as far
// as they need); at least one. allowed_files is set to the limit when it
// lowers the number.
unsigned workers_within_descriptors(unsigned jobs, std::size_t& allowed_files);

// In a worker started by serve_files: ends this process when the one that
// started it ends (on Linux the kernel sends SIGKILL then), and at once when
// it has already ended, so that killing a scan never leaves its workers
// running. Elsewhere only the second check is made.
void end_with_parent();

// The number of processors this process may run on.
unsigned available_processors();

}  // namespace glimra_host::scan
