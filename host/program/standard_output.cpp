/*
 * Sends text to stdout through one 64 KiB buffer and keeps the errno of the first write or flush
 * that fails; from then on writes and flushes are skipped, and the finish call turns the number
 * into the error text.
 */
#include "host/program/standard_output.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace glimra_host {

namespace {

int first_error = 0;

void note_failure() {
  // A failure that leaves errno at 0 is stored as EIO, because 0 in first_error means no failure.
  if (first_error == 0) first_error = errno != 0 ? errno : EIO;
}

}  // namespace

void prepare_standard_output() {
  signal(SIGPIPE, SIG_IGN);
  // Static because stdout goes on using this memory after the call returns.
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

void write_standard_output(std::string_view text) {
  if (first_error != 0 || text.empty()) return;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) note_failure();
}

void flush_standard_output() {
  errno = 0;
  if (first_error == 0 && std::fflush(stdout) != 0) note_failure();
}

bool finish_standard_output(std::string& error) {
  flush_standard_output();
  if (first_error == 0 && std::ferror(stdout) != 0) note_failure();
  if (first_error == 0) return true;
  error = std::string("cannot write standard output: ") + std::strerror(first_error);
  return false;
}

}  // namespace glimra_host
