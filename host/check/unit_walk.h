// The walk over an INSTS token list, unit by unit, as the plug-in's grammar
// goes: each unit is ":$:" and 1 to 256 characters up to the next ":$:" or
// "];". The check walks it again to say where a list fails or ends.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

namespace glimra_check {

enum class WalkEnd { Closed, EmptyUnit, LongUnit, Unclosed };

struct UnitChain {
  std::size_t first = 1;           // the first unit walked (first > last: none yet)
  std::size_t last = 0;            // the unit that closed the list, or that failed
  std::vector<std::size_t> units;  // every unit start, first to last
  WalkEnd end = WalkEnd::Unclosed;
  std::size_t close = 0;  // the "];" when Closed
};

// Walks from a unit start; every step is forced, so a list that starts at
// a unit of the last chain shares its end, and is not walked again. So the
// walks of all lines together stay linear in the text.
class UnitWalker {
 public:
  explicit UnitWalker(std::string_view text) : text_(text) {}

  // The chain holding `unit` (which starts with ":$:").
  const UnitChain& walk(std::size_t unit);

  // Units from `unit` to the end of the current chain.
  std::size_t units_from(std::size_t unit) const;

  // The text of a unit, from behind its ":$:" to the delimiter that ends it.
  std::string_view unit_text(std::size_t unit) const;

 private:
  std::string_view text_;
  UnitChain chain_;
};

}  // namespace glimra_check
