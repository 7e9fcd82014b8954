// A first-in first-out queue of candidate start positions, one per pattern
// of a sequence search. It allocates nothing until a candidate arrives (a
// rule file may hold millions of patterns, most of which never wait on
// one), and then one growing array, whose consumed front is dropped once it
// is the larger part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace glimra {

class CandidateQueue {
 public:
  bool empty() const { return head_ == items_.size(); }
  std::uint64_t front() const { return items_[head_]; }
  void push_back(std::uint64_t position) { items_.push_back(position); }
  void pop_front() {
    ++head_;
    if (head_ == items_.size()) {
      items_.clear();
      head_ = 0;
    } else if (head_ >= 64 && head_ * 2 >= items_.size()) {
      items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }

 private:
  std::vector<std::uint64_t> items_;
  std::size_t head_ = 0;
};

}  // namespace glimra
