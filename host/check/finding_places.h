// Where the check's findings stand: the line of each offset a finding
// names, and the finding's message with the lines of its related places.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/check/rule_check.h"

namespace glimra_check {

struct Place {
  std::size_t line = 1;        // from 1
  std::size_t line_start = 0;  // offset
};

// Line numbers of many offsets, found in one pass over the text.
class Places {
 public:
  Places(std::string_view text, std::vector<std::size_t> offsets);

  // The place of one of the offsets given.
  Place of(std::size_t offset) const;

 private:
  std::vector<std::pair<std::size_t, Place>> places_;
};

// The places of every kept finding and of their related offsets.
Places places_of(std::string_view text, const CheckResult& result);

// The finding's message with "{L0}", "{L1}", ... replaced by line numbers.
std::string message_of(const Finding& f, const Places& places);

}  // namespace glimra_check
