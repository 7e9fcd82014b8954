// What an output path (--save, --html, --listing) names, and so how it is
// written: a regular file (or a new one) is replaced atomically through a
// temporary file beside it; a character device, a FIFO or a name of one of
// this process's descriptors (/dev/stdout) is written through, so that it
// stays what it was; a block device, a socket or a directory is refused.
#pragma once

#include <string>

namespace glimra_host {

enum class OutputWay {
  Replace,       // write a temporary beside `target`, rename it over
  WriteThrough,  // open `target` and write into it
  Refuse,        // `reason` says why
};

struct OutputPlan {
  OutputWay way = OutputWay::Refuse;
  std::string target;  // symbolic links resolved for Replace
  std::string reason;
  bool fifo = false;       // WriteThrough into a FIFO
  bool directory = false;  // Refused as a directory
};

// Decides from what exists at `path` now. Creates nothing.
OutputPlan plan_output(const std::string& path);

// Opens a WriteThrough target for writing. A FIFO is opened only once a
// process reads it: the open waits for a reader for at most two seconds and
// then fails with ENXIO, so an output nobody reads cannot hang the host.
// Returns the descriptor, or -1 with errno set.
int open_write_through(const OutputPlan& plan);

// The reason text for an errno from open_write_through.
std::string write_through_failure(const OutputPlan& plan, int error);

}  // namespace glimra_host
