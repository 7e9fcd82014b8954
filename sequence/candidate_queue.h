// A first-in first-out queue of candidate start positions, one per pattern
// of a sequence search, with what its front candidate waits for. It is one
// pointer and allocates nothing until a candidate arrives (a rule file may
// hold millions of patterns, most of which never wait on one), and then one
// growing array, whose consumed front is dropped once it is the larger part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace glimra {

class CandidateQueue {
 public:
  bool empty() const { return !queue_ || queue_->head == queue_->items.size(); }
  std::uint64_t front() const { return queue_->items[queue_->head]; }
  void push_back(std::uint64_t position) {
    if (!queue_) queue_ = std::make_unique<Queue>();
    queue_->items.push_back(position);
  }
  void pop_front() {
    Queue& q = *queue_;
    ++q.head;
    if (q.head == q.items.size()) {
      q.items.clear();
      q.head = 0;
    } else if (q.head >= 64 && q.head * 2 >= q.items.size()) {
      q.items.erase(q.items.begin(), q.items.begin() + static_cast<std::ptrdiff_t>(q.head));
      q.head = 0;
    }
  }
  // The front candidate waits until this many positions and instructions
  // have arrived; only while the queue is not empty.
  void wait_for(std::uint64_t positions, std::uint64_t instructions) {
    queue_->need_positions = positions;
    queue_->need_instructions = instructions;
  }
  std::uint64_t need_positions() const { return queue_->need_positions; }
  std::uint64_t need_instructions() const { return queue_->need_instructions; }

 private:
  struct Queue {
    std::vector<std::uint64_t> items;
    std::size_t head = 0;
    std::uint64_t need_positions = 0;
    std::uint64_t need_instructions = 0;
  };
  std::unique_ptr<Queue> queue_;
};

}  // namespace glimra
