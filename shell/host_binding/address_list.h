// A list of addresses appended one at a time, such as a highlight rule's
// hits: millions of them for a large program (every call of a browser).
// It is kept in blocks, so it grows without copying what it holds into a
// larger array and without touching twice the memory it needs. An empty
// list is one pointer and allocates nothing, and the first few addresses
// share one small allocation: a rule file of a million rules holds a million
// lists, most of them empty or with a hit or two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace glimra {

class AddressList {
 public:
  AddressList() = default;
  AddressList(const AddressList& other)
      : lists_(other.lists_ ? std::make_unique<Lists>(*other.lists_) : nullptr) {}
  AddressList& operator=(const AddressList& other) {
    if (this != &other) lists_ = other.lists_ ? std::make_unique<Lists>(*other.lists_) : nullptr;
    return *this;
  }
  AddressList(AddressList&&) noexcept = default;
  AddressList& operator=(AddressList&&) noexcept = default;

  void push_back(std::uint64_t address) {
    if (!lists_) lists_ = std::make_unique<Lists>();
    Lists& l = *lists_;
    if (l.size < first_count) {
      l.first[l.size++] = address;
      return;
    }
    if (l.blocks.empty() || l.blocks.back().size() == l.blocks.back().capacity()) add_block();
    l.blocks.back().push_back(address);
    ++l.size;
  }
  bool empty() const { return size() == 0; }
  std::size_t size() const { return lists_ ? lists_->size : 0; }
  // Calls f with each address, in the order they were appended.
  template <class F>
  void for_each(F&& f) const {
    if (!lists_) return;
    const Lists& l = *lists_;
    for (std::size_t i = 0; i < l.size && i < first_count; ++i) f(l.first[i]);
    for (const std::vector<std::uint64_t>& block : l.blocks) {
      for (std::uint64_t address : block) f(address);
    }
  }

 private:
  static constexpr std::size_t first_count = 3;
  struct Lists {
    std::size_t size = 0;
    std::uint64_t first[first_count] = {};
    std::vector<std::vector<std::uint64_t>> blocks;
  };
  void add_block();

  std::unique_ptr<Lists> lists_;
};

}  // namespace glimra
