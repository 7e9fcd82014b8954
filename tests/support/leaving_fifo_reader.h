// A FIFO whose reader takes a few bytes and goes away: a writer of more
// than the pipe holds then meets EPIPE, which the tests of the writers want
// to see as one error line, not as the end of the process.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace glimra_test {

class LeavingFifoReader {
 public:
  // Makes the FIFO at path and starts its reader on a thread of its own.
  explicit LeavingFifoReader(std::string path);
  ~LeavingFifoReader();  // wait()
  LeavingFifoReader(const LeavingFifoReader&) = delete;
  LeavingFifoReader& operator=(const LeavingFifoReader&) = delete;

  // Whether the FIFO was made (else there is no reader).
  bool made() const { return made_; }
  const std::string& path() const { return path_; }
  // Waits until the reader has gone; when no writer ever opened the FIFO,
  // opens and closes it once, so that the reader's open ends.
  void wait();

 private:
  std::string path_;
  bool made_ = false;
  std::atomic<bool> opened_{false};
  std::thread thread_;
};

}  // namespace glimra_test
