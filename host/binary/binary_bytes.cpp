/*
 * Reads integers and strings from a byte buffer through a cursor that never passes its end. Reads
 * check the bytes left first, and a failure is sticky: nothing clears failed_, and later reads
 * give 0 or an empty string. The LEB128 readers take their bytes through u8, so they share that
 * check.
 */
#include "host/binary/binary_bytes.h"

#include <cstring>

namespace glimra_host {

std::uint64_t load_uint(const std::uint8_t* bytes, unsigned width, bool big_endian) {
  std::uint64_t value = 0;
  for (unsigned i = 0; i < width; ++i) {
    unsigned shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    value |= static_cast<std::uint64_t>(bytes[i]) << shift;
  }
  return value;
}

void ByteCursor::seek(std::size_t position) {
  if (failed_ || position > size_) {
    failed_ = true;
    return;
  }
  position_ = position;
}

void ByteCursor::skip(std::size_t count) {
  // position_ never exceeds size_, so this subtraction cannot wrap, as position_ + count could.
  if (failed_ || count > size_ - position_) {
    failed_ = true;
    return;
  }
  position_ += count;
}

std::uint64_t ByteCursor::uint(unsigned width) {
  if (failed_ || width > size_ - position_) {
    failed_ = true;
    return 0;
  }
  std::uint64_t value = load_uint(data_ + position_, width, big_endian_);
  position_ += width;
  return value;
}

std::uint64_t ByteCursor::uleb() {
  std::uint64_t value = 0;
  for (unsigned shift = 0; shift < 70; shift += 7) {
    std::uint8_t byte = u8();
    if (failed_) return 0;
    std::uint64_t part = byte & 0x7F;
    // The tenth byte comes at shift 63, where only its lowest bit still fits.
    if (shift >= 64 || (shift == 63 && part > 1)) {
      if (part != 0) {
        failed_ = true;
        return 0;
      }
    } else {
      value |= part << shift;
    }
    if ((byte & 0x80) == 0) return value;
  }
  failed_ = true;
  return 0;
}

std::int64_t ByteCursor::sleb() {
  std::uint64_t value = 0;
  unsigned shift = 0;
  std::uint8_t byte = 0;
  do {
    if (shift >= 70) {
      failed_ = true;
      return 0;
    }
    byte = u8();
    if (failed_) return 0;
    if (shift < 64) value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
    shift += 7;
  } while (byte & 0x80);
  // Bit 0x40 of the last byte is the sign: a lone 0x7F leaves shift at 7, and ones from bit 7 up
  // give -1.
  if (shift < 64 && (byte & 0x40)) value |= ~std::uint64_t{0} << shift;
  return static_cast<std::int64_t>(value);
}

const char* ByteCursor::c_string() {
  if (failed_) return "";
  const void* nul = std::memchr(data_ + position_, 0, size_ - position_);
  if (nul == nullptr) {
    failed_ = true;
    return "";
  }
  // Points into the buffer itself, so the text lives only as long as the buffer.
  const char* text = reinterpret_cast<const char*>(data_ + position_);
  position_ = static_cast<const std::uint8_t*>(nul) - data_ + 1;
  return text;
}

}  // namespace glimra_host
