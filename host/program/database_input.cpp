#include "host/program/database_input.h"

#include <fcntl.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace glimra_host {

namespace {

std::string size_text(std::uint64_t bytes) {
  const std::uint64_t mib = std::uint64_t{1} << 20;
  return std::to_string(bytes / mib) + " MiB";
}

// Reads the stream to its end; false with error set when it fails or passes
// the limit. (Memory that runs out on the way ends the process through the
// host's new-handler, with a line that names the database.)
bool read_stream(int fd, const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  const std::uint64_t limit = stream_input_limit();
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = path + ": cannot read: " + std::strerror(errno);
      return false;
    }
    if (bytes.size() + static_cast<std::size_t>(n) > limit) {
      error = path + ": the input is longer than " + size_text(limit) +
              ", the most a pipe or device may hold (a quarter of the memory); give it as a "
              "regular file";
      return false;
    }
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
}

}  // namespace

DatabaseInput::~DatabaseInput() {
  if (fd >= 0) ::close(fd);
}

std::uint64_t stream_input_limit() {
#if defined(_WIN32)
  MEMORYSTATUSEX status{};
  status.dwLength = sizeof status;
  std::uint64_t memory = GlobalMemoryStatusEx(&status) ? status.ullTotalPhys : (std::uint64_t{1} << 32);
#else
  std::uint64_t memory =
      static_cast<std::uint64_t>(sysconf(_SC_PHYS_PAGES)) * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
  rlimit space{};
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY)
    memory = std::min<std::uint64_t>(memory, space.rlim_cur);
#endif
  return std::max<std::uint64_t>(memory / 4, 1);
}

bool open_database_input(const std::string& path, DatabaseInput& input, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    error = path + ": cannot read: " + std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
    ::close(fd);
    return false;
  }
  if (S_ISREG(info.st_mode)) {
    char bytes[4];
    ssize_t n;
    do n = ::pread(fd, bytes, sizeof bytes, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = path + ": cannot read: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    input.fd = fd;
    input.magic.assign(bytes, static_cast<std::size_t>(n));
    return true;
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  bool ok = read_stream(fd, path, *bytes, error);
  ::close(fd);
  if (!ok) return false;
  input.stream = std::move(bytes);
  input.magic.assign(input.stream->begin(),
                     input.stream->begin() + std::min<std::size_t>(4, input.stream->size()));
  return true;
}

}  // namespace glimra_host
