// A glimra-host --serve started for a test: its address from the line on
// standard error, its standard output collected in a file, and its end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace glimra_test {

class ServedHost {
 public:
  // Starts glimra-host DATABASE --serve ARGS... and waits for the line that
  // names the page; started() is false when none came (error() says what
  // came instead).
  ServedHost(const std::vector<std::string>& args);
  ~ServedHost();  // ends it with SIGKILL if it still runs

  bool started() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  const std::string& token() const { return token_; }
  const std::string& first_line() const { return line_; }
  // Everything on standard error so far (after the end: all of it).
  std::string error();

  // Sends the signal and waits for the end; the exit status, or 128 + the
  // signal that ended it.
  int end_with(int signal_number);
  // Waits for the end without a signal.
  int wait();
  std::string output() const;  // standard output

 private:
  // Appends what standard error holds within timeout_ms; false when nothing
  // came or it ended.
  bool read_error(int timeout_ms);

  TempDir dir_;
  pid_t pid_ = -1;
  int status_ = -1;
  int error_fd_ = -1;
  std::string line_;
  std::string error_text_;
  std::uint16_t port_ = 0;
  std::string token_;
};

}  // namespace glimra_test
