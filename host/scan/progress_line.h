// The scan's progress on standard error: one line rewritten in place (files
// done of total, files a second, failures so far), only while standard error
// is a terminal, and at most a few times a second.
#pragma once

#include <chrono>
#include <cstddef>

namespace glimra_host::scan {

class ProgressLine {
 public:
  explicit ProgressLine(std::size_t total);
  void update(std::size_t done, std::size_t failed);
  // Clears the line.
  void finish();

 private:
  std::size_t total_;
  bool shown_;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point last_;
  bool drawn_ = false;
};

}  // namespace glimra_host::scan
