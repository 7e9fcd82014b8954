/*
 * Keeps byte ranges in one unnamed temporary file, created by the first reservation. reserve hands
 * out the current end mark and advances it, so successive ranges do not overlap; write and read
 * then use positioned calls, which share no file position. A range must be reserved before it is
 * written, and written before it is read.
 */
#include "host/scan/result_spill.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace glimra_host::scan {

namespace {

constexpr std::uint64_t piece_bytes = std::uint64_t{1} << 20;

int make_nameless_file() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = -1;
#if defined(O_TMPFILE)
  fd = open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  // mkostemp puts the name it chose into this string, so the unlink removes that very file while
  // the open descriptor keeps its data alive.
  std::string name = dir + "/.glimra-scan-spill-XXXXXX";
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

}  // namespace

ResultSpill::~ResultSpill() {
  if (fd_ >= 0) close(fd_);
}

bool ResultSpill::reserve(std::uint64_t size, std::uint64_t& offset) {
  if (fd_ < 0) {
    if (unusable_) return false;
    fd_ = make_nameless_file();
    if (fd_ < 0) {
      unusable_ = true;
      return false;
    }
  }
  // Reservations of 100 and then 50 bytes return 0 and 100 and leave end_ at 150.
  offset = end_;
  end_ += size;
  return true;
}

bool ResultSpill::write(std::uint64_t offset, std::string_view bytes, std::string& error) {
  // pwrite may take fewer bytes than asked, so the rest goes on at the advanced offset.
  while (!bytes.empty()) {
    ssize_t n = pwrite(fd_, bytes.data(), bytes.size(), static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error =
          std::string("cannot keep a result in the temporary file: ") + std::strerror(n < 0 ? errno : ENOSPC);
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    offset += static_cast<std::uint64_t>(n);
  }
  return true;
}

bool ResultSpill::read(std::uint64_t offset, std::uint64_t size,
                       const std::function<bool(std::string_view)>& each, std::string& error) const {
  std::vector<char> buffer(static_cast<std::size_t>(std::min(size, piece_bytes)));
  while (size > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(size, buffer.size()));
    ssize_t n = pread(fd_, buffer.data(), want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = std::string("cannot read a result back from the temporary file: ") +
              (n < 0 ? std::strerror(errno) : "it is shorter than written");
      return false;
    }
    // A refusal leaves error untouched, unlike a failed read.
    if (!each(std::string_view(buffer.data(), static_cast<std::size_t>(n)))) return false;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::uint64_t>(n);
  }
  return true;
}

}  // namespace glimra_host::scan
