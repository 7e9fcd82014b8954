// The bytes of a whole binary file: read into memory (pipes, tests), or a
// private mapping of a regular file, whose pages the system reads when they
// are first touched and may drop again once the sweep has passed them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace glimra_host {

class FileBytes {
 public:
  explicit FileBytes(std::shared_ptr<std::vector<std::uint8_t>> bytes);
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // Maps the regular file open at fd (which stays open) privately: writes
  // (libelf converting a table's byte order) stay in this process. Returns
  // nothing (error set) when the file cannot be mapped; an empty file gives
  // empty bytes.
  static std::shared_ptr<FileBytes> map(int fd, std::uint64_t size, std::string& error);

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  // The bytes [offset, offset + length) will not be needed for a while: a
  // mapping gives their whole pages back to the system, which reads them
  // from the file again when they are touched. Only for bytes never written.
  void release(std::uint64_t offset, std::uint64_t length) const;

 private:
  FileBytes() = default;
  std::shared_ptr<std::vector<std::uint8_t>> owned_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool mapped_ = false;
};

}  // namespace glimra_host
