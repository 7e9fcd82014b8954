#include "tests/support/leaving_fifo_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <utility>

namespace glimra_test {

LeavingFifoReader::LeavingFifoReader(std::string path) : path_(std::move(path)) {
  if (mkfifo(path_.c_str(), 0600) != 0) return;
  made_ = true;
  thread_ = std::thread([this] {
    const int fd = open(path_.c_str(), O_RDONLY);
    opened_ = true;
    if (fd < 0) return;
    char buffer[16];
    (void)read(fd, buffer, sizeof buffer);
    close(fd);
  });
}

LeavingFifoReader::~LeavingFifoReader() { wait(); }

void LeavingFifoReader::wait() {
  if (!thread_.joinable()) return;
  // Opening for writing without blocking succeeds once the reader waits in
  // its open(); until then it fails, and is tried again.
  while (!opened_) {
    const int fd = open(path_.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      close(fd);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  thread_.join();
}

}  // namespace glimra_test
