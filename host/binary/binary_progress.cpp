/*
 * Rewrites one line of standard error in place, printing only when the whole percentage changes;
 * the destructor erases the line if one was ever printed.
 */
#include "host/binary/binary_progress.h"

#include <cstdio>

namespace glimra_host {

LoadProgress::LoadProgress(bool enabled, std::string label, std::uint64_t total)
    : enabled_(enabled),
      label_(std::move(label)),
      total_(total),
      started_(std::chrono::steady_clock::now()) {}

LoadProgress::~LoadProgress() {
  if (shown_) {
    std::fputs("\r\x1b[K", stderr);
    std::fflush(stderr);
  }
}

void LoadProgress::update(std::uint64_t done) {
  if (!enabled_ || total_ == 0) return;
  if (!shown_ && std::chrono::steady_clock::now() - started_ < std::chrono::seconds(1)) return;
  // Rounds down, so 2 of 3 units show 66%, and a count past the total stays at 100.
  int percent = static_cast<int>(done >= total_ ? 100 : done * 100 / total_);
  if (percent == last_percent_) return;
  last_percent_ = percent;
  shown_ = true;
  std::fprintf(stderr, "\rglimra-host: loading %s: %d%%", label_.c_str(), percent);
  std::fflush(stderr);
}

}  // namespace glimra_host
