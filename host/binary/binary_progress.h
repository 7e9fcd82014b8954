// Progress of a long load on standard error. Nothing is shown unless the
// caller enables it (standard error is a terminal) and the load has already
// taken a second; the line is cleared again when the load ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace glimra_host {

class LoadProgress {
 public:
  LoadProgress(bool enabled, std::string label, std::uint64_t total);
  ~LoadProgress();
  LoadProgress(const LoadProgress&) = delete;
  LoadProgress& operator=(const LoadProgress&) = delete;

  // `done` of `total` units are finished. Cheap enough to call every few
  // thousand units.
  void update(std::uint64_t done);

 private:
  bool enabled_;
  bool shown_ = false;
  int last_percent_ = -1;
  std::string label_;
  std::uint64_t total_;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace glimra_host
