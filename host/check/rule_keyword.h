// Whether a line starts like a rule, allowing for what people mistype: the
// keyword in any letter case, blanks and tabs around it, "=" missing.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace glimra_check {

struct RuleKeyword {
  bool sequence = false;   // INSTS rather than INST
  std::size_t at = 0;      // offset of the keyword in the line
  std::size_t length = 0;  // 4 or 5
};

// The keyword when the line is blanks and tabs, "INST" or "INSTS" in any
// letter case, blanks and tabs, and then "=" or "[". Prose such as
// "Instructions:" is not a rule line.
std::optional<RuleKeyword> rule_keyword(std::string_view line);

}  // namespace glimra_check
