/*
 * Opens an input, tells a regular file from a stream with fstat, and reads it without asking for a
 * stream's bytes twice. open_database_input leaves a regular file open for its loader and collects
 * a stream in memory, while read_whole_input takes either kind into a string. Streams pass through
 * read_input on both paths, which retries interrupted reads and enforces stream_input_limit.
 */
#include "host/program/database_input.h"

#include <fcntl.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#endif
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace glimra_host {

namespace {

std::string size_text(std::uint64_t bytes) {
  const std::uint64_t mib = std::uint64_t{1} << 20;
  return std::to_string(bytes / mib) + " MiB";
}

std::string stream_limit_text() {
  return "the input is longer than " + size_text(stream_input_limit()) +
         ", the most a pipe or device may hold (a quarter of the memory); give it as a regular file";
}

}  // namespace

bool read_input(int fd, bool regular, const InputSink& sink, std::string& reason) {
  const std::uint64_t limit = regular ? UINT64_MAX : stream_input_limit();
  std::uint64_t total = 0;
  char chunk[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n == 0) return true;
    if (n < 0) {
      // A signal arrived before any data did; nothing was read, so the same read is tried again.
      if (errno == EINTR) continue;
      reason = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    total += static_cast<std::uint64_t>(n);
    // The count is tested before the piece is handed on, so sink never receives the piece that
    // crosses the limit. An input of exactly the limit passes.
    if (total > limit) {
      reason = stream_limit_text();
      return false;
    }
    if (!sink(std::string_view(chunk, static_cast<std::size_t>(n)), reason)) return false;
  }
}

bool read_whole_input(const std::string& path, std::string& text, std::string& reason) {
  text.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    // info starts zeroed, so after a failed fstat it is not taken for a directory and errno is
    // reported. The text is built before the descriptor is closed, because close may change errno.
    reason = std::strerror(S_ISDIR(info.st_mode) ? EISDIR : errno);
    ::close(fd);
    return false;
  }
  const bool regular = S_ISREG(info.st_mode);
  // Only a regular file's st_size tells its length. It serves to spare regrowth; the reading still
  // goes on to the real end.
  if (regular) text.reserve(static_cast<std::size_t>(info.st_size));
  bool ok = read_input(
      fd, regular,
      [&text](std::string_view piece, std::string&) {
        text.append(piece);
        return true;
      },
      reason);
  ::close(fd);
  // The reason without its verb: the caller says what it was reading.
  constexpr std::string_view verb = "cannot read: ";
  if (!ok && reason.compare(0, verb.size(), verb) == 0) reason.erase(0, verb.size());
  if (!ok) text.clear();
  return ok;
}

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
  // With 16 GiB of memory and an address space held to 8 GiB, the limit is 2 GiB; it never drops
  // to 0.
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
    // pread leaves the file offset at 0, so a loader that reads the descriptor starts at the first
    // byte. A file shorter than 4 bytes gives a shorter magic, an empty file an empty one.
    do n = ::pread(fd, bytes, sizeof bytes, 0);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
      error = path + ": cannot read: " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    // Ownership passes to input here, whose destructor closes the descriptor.
    input.fd = fd;
    input.magic.assign(bytes, static_cast<std::size_t>(n));
    return true;
  }
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  // Memory that runs out on the way ends the process through the host's
  // new-handler, with a line that names the database.
  std::string reason;
  bool ok = read_input(
      fd, false,
      [&bytes](std::string_view piece, std::string&) {
        bytes->insert(bytes->end(), piece.begin(), piece.end());
        return true;
      },
      reason);
  ::close(fd);
  if (!ok) {
    error = path + ": " + reason;
    return false;
  }
  input.stream = std::move(bytes);
  input.magic.assign(input.stream->begin(),
                     input.stream->begin() + std::min<std::size_t>(4, input.stream->size()));
  return true;
}

}  // namespace glimra_host
