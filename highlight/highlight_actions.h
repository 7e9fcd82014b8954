// What the highlight rules do to their hits: 0 uncolour, 1 colour, 2 report,
// 3 colour those whose first two operands differ, 4 report those.
//
// The colour actions are applied to each hit as the scan finds it. An action
// touches only its own item, so going item by item (each item's rules in
// list order, each rule's actions in order) leaves the same colours as going
// rule by rule over all hits, and it finds each item while the host is still
// on it instead of seeking it again. The reports are printed afterwards, in
// rule order and action order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rules/pattern_record.h"
#include "sdk/host_types.h"
#include "shell/host_binding/build_config.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {

class HighlightActions {
 public:
  explicit HighlightActions(PatternList& list);

  // A hit of the rules at these list positions (ascending): adds it to
  // their hits, to the operand-check hits of those that report them, and
  // applies their colour actions to it. Its operands are asked at most once.
  void hit(ea_t item, const std::vector<std::size_t>& rules);

 private:
  // A million rules take a million of these: the codes of all rules lie in
  // one array, each rule's from `first`.
  struct Rule {
    bgcolor_t colour = 0;
    std::uint32_t count = 0;         // its action codes
    std::size_t first = 0;           // where they begin in codes_
    bool reports_different = false;  // some action is 4
  };
  // Whether the first two operands of the instruction at ea both exist
  // and print differently.
  bool first_two_operands_differ(ea_t ea);

  std::span<AddressList> hits_;
  std::span<AddressList> different_hits_;  // made only when some rule reports them
  std::vector<Rule> rules_;
  std::vector<signed char> codes_;  // the action codes, -1 for an empty one
  OperandReader first_;
  OperandReader second_;
};

// Prints the reports of every rule in list order and action order: for
// action 2 "+ MNEMONIC[n] = { ... };\n\n" of its hits (nothing when there
// are none), for action 4 "+ [Different Operands]\n" and the same report of
// its hits whose first two operands differ.
void report_highlight_actions(const PatternList& list);

// The two operand texts, compared without regard to ASCII letter case.
bool operands_differ(std::string_view first, std::string_view second);

}  // namespace glimra
