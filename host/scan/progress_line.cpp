/*
 * Redraws one status line on standard error, and prints nothing when that is not a terminal. The
 * first update and the one that reaches the total are drawn at once; others are dropped within 200
 * ms of the last drawing.
 */
#include "host/scan/progress_line.h"

#include <unistd.h>

#include <cstdio>

namespace glimra_host::scan {

ProgressLine::ProgressLine(std::size_t total)
    : total_(total),
      shown_(isatty(STDERR_FILENO) == 1),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

void ProgressLine::update(std::size_t done, std::size_t failed) {
  if (!shown_) return;
  auto now = std::chrono::steady_clock::now();
  if (drawn_ && done != total_ && now - last_ < std::chrono::milliseconds(200)) return;
  last_ = now;
  double seconds = std::chrono::duration<double>(now - start_).count();
  double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
  // The closing escape erases what a longer earlier line left behind.
  std::fprintf(stderr, "\rscan: %zu/%zu files, %.1f files/s, %zu failed\x1b[K", done, total_, rate, failed);
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::finish() {
  // Without a drawn line nothing is written, so redirected output gets no escapes.
  if (!drawn_) return;
  std::fputs("\r\x1b[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace glimra_host::scan
