// A list of addresses appended one at a time, such as a highlight rule's
// hits: millions of them for a large program (every call of a browser).
// It is kept in blocks, so it grows without copying what it holds into a
// larger array and without touching twice the memory it needs, and an empty
// list allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glimra {

class AddressList {
 public:
  void push_back(std::uint64_t address) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) add_block();
    blocks_.back().push_back(address);
    ++size_;
  }
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // Calls f with each address, in the order they were appended.
  template <class F>
  void for_each(F&& f) const {
    for (const std::vector<std::uint64_t>& block : blocks_) {
      for (std::uint64_t address : block) f(address);
    }
  }

 private:
  void add_block();

  std::vector<std::vector<std::uint64_t>> blocks_;
  std::size_t size_ = 0;
};

}  // namespace glimra
