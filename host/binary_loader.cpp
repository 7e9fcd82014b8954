/*
 * Loads a binary from a path, an open descriptor or bytes already in memory. The first two read
 * the whole file into a shared buffer and pass it to load_binary_bytes, which picks a reader by
 * option or by the leading bytes and then builds the database from the image. The inner steps
 * describe a problem without the path; the load functions put the path in front.
 */
#include "host/binary_loader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "host/binary_database.h"
#include "host/binary_huge_pages.h"
#include "host/binary_image.h"
#include "host/elf_reader.h"
#include "host/pe_reader.h"
#include "host/raw_image.h"

namespace glimra_host {
namespace {

// Reads the whole regular file open at `fd` (which stays open). Devices and
// pipes are refused, so that a file without end cannot make the load hang.
bool read_whole_descriptor(int fd, std::vector<std::uint8_t>& bytes, std::string& error) {
  // Zeroed so that the S_ISDIR test below has a defined mode to look at even when fstat fails.
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "is a directory" : "is not a regular file";
    return false;
  }
  try {
    // The order matters: reserve fixes the buffer's address without touching its pages, so the
    // huge page request comes before resize, which writes zeros to every byte. The resize stays
    // within the reserved capacity and does not move the buffer.
    bytes.reserve(static_cast<std::size_t>(info.st_size));
    prefer_huge_pages(bytes.data(), bytes.capacity());
    bytes.resize(static_cast<std::size_t>(info.st_size));
  } catch (const std::bad_alloc&) {
    error = "too large to load (" + hex(static_cast<std::uint64_t>(info.st_size)) + " bytes)";
    return false;
  }
  std::size_t have = 0;
  while (have < bytes.size()) {
    // pread may return fewer bytes than asked, so the loop goes on from `have`. It takes its own
    // offset, so the caller's file position is neither used nor moved.
    ssize_t got = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(have));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) break;  // the file shrank while it was read
    have += static_cast<std::size_t>(got);
  }
  // Cuts off the zeros left at the end when the file shrank: if 4096 bytes were expected and 1000
  // read, 1000 remain.
  bytes.resize(have);
  return true;
}

// Reads the whole regular file at `path`.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes,
                     std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  bool ok = read_whole_descriptor(fd, bytes, error);
  ::close(fd);
  return ok;
}

// The size is compared first, so a file shorter than the magic, even an empty one, gives false
// without being read past its end.
bool starts_with(const std::vector<std::uint8_t>& bytes, const char* magic, std::size_t n) {
  return bytes.size() >= n && std::memcmp(bytes.data(), magic, n) == 0;
}

}  // namespace

bool load_binary_database(const std::string& path, const BinaryOptions& options, Database& db,
                          std::string& error) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  std::string what;
  if (!read_whole_file(path, *bytes, what)) {
    error = path + ": " + what;
    return false;
  }
  return load_binary_bytes(bytes, path, options, db, error);
}

bool load_binary_descriptor(int fd, const std::string& path, const BinaryOptions& options,
                            Database& db, std::string& error) {
  auto bytes = std::make_shared<std::vector<std::uint8_t>>();
  std::string what;
  if (!read_whole_descriptor(fd, *bytes, what)) {
    error = path + ": " + what;
    return false;
  }
  return load_binary_bytes(bytes, path, options, db, error);
}

bool load_binary_bytes(std::shared_ptr<std::vector<std::uint8_t>> bytes, const std::string& path,
                       const BinaryOptions& options, Database& db, std::string& error) {
  std::string what;
  BinaryImage image;
  // The image shares ownership of the buffer, and `bytes` is copied rather than moved because the
  // format tests below still read it.
  image.file = bytes;
  bool read = false;
  // A given architecture wins over the magic, so even an ELF or PE file can be loaded flat. The
  // literal "\x7f" "ELF" is split because E is a hex digit and would otherwise become part of the
  // escape.
  if (options.raw_arch) {
    read = make_raw_image(*options.raw_arch, options.base, image, what);
  } else if (starts_with(*bytes, "\x7f" "ELF", 4)) {
    read = read_elf_image(image, what);
  } else if (starts_with(*bytes, "MZ", 2)) {
    read = read_pe_image(image, what);
  } else {
    what = "unsupported file format (neither ELF nor PE; use --raw ARCH for a flat file)";
  }
  // The database is built only when a reader succeeded, as the image is given away here. Whichever
  // step failed has left its reason in `what`.
  if (!read || !build_binary_database(std::move(image), path, options.show_progress, db, what,
                                         {options.sweep_threads, options.sweep_slice_bytes})) {
    error = path + ": " + what;
    return false;
  }
  return true;
}

}  // namespace glimra_host
