/*
 * Holds a file's bytes behind one pointer and size, whether they lie in a shared vector or a
 * private mapping. mapped_ tells which, and so whether the destructor unmaps and release has any
 * effect.
 */
#include "host/binary/binary_file_bytes.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace glimra_host {

FileBytes::FileBytes(std::shared_ptr<std::vector<std::uint8_t>> bytes)
    : owned_(std::move(bytes)), data_(owned_->data()), size_(owned_->size()) {}

FileBytes::~FileBytes() {
  if (mapped_) ::munmap(data_, size_);
}

std::shared_ptr<FileBytes> FileBytes::map(int fd, std::uint64_t size, std::string& error) {
  // mmap refuses a length of zero.
  if (size == 0) return std::make_shared<FileBytes>(std::make_shared<std::vector<std::uint8_t>>());
  if (size > SIZE_MAX) {
    error = "too large to map";
    return nullptr;
  }
  void* at = ::mmap(nullptr, static_cast<std::size_t>(size), PROT_READ | PROT_WRITE, MAP_PRIVATE, fd, 0);
  if (at == MAP_FAILED) {
    error = std::string("cannot map: ") + std::strerror(errno);
    return nullptr;
  }
  std::shared_ptr<FileBytes> bytes(new FileBytes());
  bytes->data_ = static_cast<std::uint8_t*>(at);
  bytes->size_ = static_cast<std::size_t>(size);
  bytes->mapped_ = true;
  return bytes;
}

void FileBytes::release(std::uint64_t offset, std::uint64_t length) const {
  if (!mapped_ || offset >= size_) return;
  const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
  const std::uint64_t end = std::min<std::uint64_t>(offset + length, size_);
  // The start rounds up and the stop rounds down, so a page shared with bytes outside the request
  // stays: with 4096-byte pages, offset 100 and length 10000 give back only 4096 to 8192. At the
  // end of the file the partial last page goes too, since no file bytes follow it.
  const std::uint64_t begin = (offset + page - 1) / page * page;
  const std::uint64_t stop = end == size_ ? end : end / page * page;
  if (stop <= begin) return;
  ::madvise(data_ + begin, static_cast<std::size_t>(stop - begin), MADV_DONTNEED);
}

}  // namespace glimra_host
