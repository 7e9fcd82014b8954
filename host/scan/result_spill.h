// Finished results that do not fit the scan's window while they wait for the
// files before them in path order: kept in a temporary file that has no name
// (it goes with the scan, however the scan ends), each at a place reserved
// for it when its size is known, so that results arriving side by side never
// mix. Workers then never wait for room, and the scan's memory stays bounded.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace glimra_host::scan {

class ResultSpill {
 public:
  ResultSpill() = default;
  ~ResultSpill();
  ResultSpill(const ResultSpill&) = delete;
  ResultSpill& operator=(const ResultSpill&) = delete;

  // Reserves room for size bytes and returns where it starts; false when
  // the file cannot be made (in $TMPDIR, else /tmp).
  bool reserve(std::uint64_t size, std::uint64_t& offset);
  // Writes bytes at offset, inside room reserved; false with error set when
  // writing fails (a full disk).
  bool write(std::uint64_t offset, std::string_view bytes, std::string& error);
  // Hands bytes [offset, offset + size) to each in pieces of at most 1 MiB;
  // false when reading fails (error set) or each refuses a piece.
  bool read(std::uint64_t offset, std::uint64_t size, const std::function<bool(std::string_view)>& each,
            std::string& error) const;

 private:
  int fd_ = -1;
  bool unusable_ = false;  // making the file failed once: not tried again
  std::uint64_t end_ = 0;  // the room reserved so far
};

}  // namespace glimra_host::scan
