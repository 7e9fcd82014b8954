#include "shell/host_binding/address_list.h"

#include <algorithm>

namespace glimra {

void AddressList::add_block() {
  // Each block as large as the list so far, so that a list takes few
  // blocks, up to half a megabyte: beyond it blocks save nothing more. The
  // first is small: a rule file of a million rules that each hit once or
  // twice holds a million lists.
  constexpr std::size_t first = 4;
  constexpr std::size_t largest = std::size_t{1} << 16;
  blocks_.emplace_back().reserve(std::clamp(size_, first, largest));
}

}  // namespace glimra
