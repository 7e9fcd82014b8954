#include "host/check/unit_walk.h"

#include <algorithm>

namespace glimra_check {
namespace {

constexpr std::size_t max_unit = 256;

}  // namespace

const UnitChain& UnitWalker::walk(std::size_t unit) {
  if (unit >= chain_.first && unit <= chain_.last) return chain_;
  chain_ = UnitChain{};
  chain_.first = unit;
  for (;;) {
    chain_.last = unit;
    chain_.units.push_back(unit);
    const std::size_t content = unit + 3;
    std::size_t i = content;
    auto delimiter = [&](std::size_t at) {
      return text_.compare(at, 2, "];") == 0 || text_.compare(at, 3, ":$:") == 0;
    };
    while (i < text_.size() && i - content <= max_unit && !delimiter(i)) ++i;
    if (i - content > max_unit) {
      chain_.end = WalkEnd::LongUnit;
      return chain_;
    }
    if (i >= text_.size()) {
      chain_.end = WalkEnd::Unclosed;
      return chain_;
    }
    if (i == content) {
      chain_.end = WalkEnd::EmptyUnit;
      return chain_;
    }
    if (text_[i] == ']') {
      chain_.end = WalkEnd::Closed;
      chain_.close = i;
      return chain_;
    }
    unit = i;
  }
}

std::size_t UnitWalker::units_from(std::size_t unit) const {
  const auto at = std::lower_bound(chain_.units.begin(), chain_.units.end(), unit);
  return static_cast<std::size_t>(chain_.units.end() - at);
}

std::string_view UnitWalker::unit_text(std::size_t unit) const {
  std::size_t i = unit + 3;
  while (i < text_.size() && text_.compare(i, 2, "];") != 0 && text_.compare(i, 3, ":$:") != 0 &&
         i - unit - 3 <= max_unit)
    ++i;
  return text_.substr(unit + 3, i - unit - 3);
}

}  // namespace glimra_check
