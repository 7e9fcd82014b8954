#include "shell/host_binding/address_list.h"

#include <algorithm>

namespace glimra {

void AddressList::add_block() {
  // Each block as large as the list so far, so that a list takes few
  // blocks, up to half a megabyte: beyond it blocks save nothing more.
  constexpr std::size_t smallest = 4;
  constexpr std::size_t largest = std::size_t{1} << 16;
  lists_->blocks.emplace_back().reserve(std::clamp(lists_->size, smallest, largest));
}

}  // namespace glimra
