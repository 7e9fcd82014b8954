// Bounds-checked reading of integers from a byte buffer, in either byte
// order. A read past the end fails and leaves the cursor marked failed, so a
// parser of hostile input checks once after a group of reads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace glimra_host {

std::uint64_t load_uint(const std::uint8_t* bytes, unsigned width, bool big_endian);

class ByteCursor {
 public:
  ByteCursor(const std::uint8_t* data, std::size_t size, bool big_endian)
      : data_(data), size_(size), big_endian_(big_endian) {}

  bool failed() const { return failed_; }
  std::size_t position() const { return position_; }
  std::size_t remaining() const { return failed_ ? 0 : size_ - position_; }
  // Moves to an absolute position; past the end fails.
  void seek(std::size_t position);
  void skip(std::size_t count);

  // Unsigned integer of 1, 2, 4 or 8 bytes; 0 after a failure.
  std::uint64_t uint(unsigned width);
  std::uint8_t u8() { return static_cast<std::uint8_t>(uint(1)); }
  std::uint16_t u16() { return static_cast<std::uint16_t>(uint(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(uint(4)); }
  std::uint64_t u64() { return uint(8); }
  // LEB128; more than 10 bytes, or bits beyond 64, fail.
  std::uint64_t uleb();
  std::int64_t sleb();
  // A NUL-terminated string; fails when the NUL is missing.
  const char* c_string();

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
  bool big_endian_;
  bool failed_ = false;
};

}  // namespace glimra_host
