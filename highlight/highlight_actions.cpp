/*
 * Turns each rule's actions into numeric codes once, so that a hit reads an array instead of
 * parsing text. The constructor lays all codes end to end and takes spans over the hit lists of
 * the pattern list, which must therefore outlive this object; hit() appends straight into them.
 * Reporting is a separate pass for after the scan, which reads the filled lists.
 */
#include "highlight/highlight_actions.h"

#include <optional>
#include <string>

#include "rules/highlight_rules.h"
#include "shell/host_binding/address_format.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {
namespace {

// The mnemonic is followed by a NUL in the list's store.
void report_addresses(std::string_view mnemonic, const AddressList& addresses) {
  if (addresses.empty()) return;
  host_message("+ %s[%lu] = { ", mnemonic.data(), static_cast<unsigned long>(addresses.size()));
  print_address_list(addresses);
  host_message("};\n\n");
}

}  // namespace

bool operands_differ(std::string_view first, std::string_view second) {
  if (first.size() != second.size()) return true;
  // Folds A to Z alone, such as 'R' (82) to 114; bytes above 127 compare as they are.
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (lower(static_cast<unsigned char>(first[i])) != lower(static_cast<unsigned char>(second[i])))
      return true;
  }
  return false;
}

HighlightActions::HighlightActions(PatternList& list) : hits_(list.all_hits()) {
  rules_.reserve(list.size());
  for (std::size_t k = 0; k < list.size(); ++k) {
    Rule rule;
    rule.colour = rule_colour(list.colour(k));
    // Codes are appended in rule order, so a rule's slice starts at the current end: rules with 2
    // and 3 actions get first 0 and 2.
    rule.first = codes_.size();
    for (std::string_view action : list.actions(k)) {
      const int code = rule_action_code(action);
      codes_.push_back(static_cast<signed char>(code));
      rule.reports_different |= code == 4;
      ++rule.count;
    }
    // Fetched at the first rule that needs it; hit() indexes this span just for rules with
    // reports_different set, so otherwise it may stay empty.
    if (rule.reports_different && different_hits_.empty())
      different_hits_ = list.all_different_operand_hits();
    rules_.push_back(rule);
  }
}

bool HighlightActions::first_two_operands_differ(ea_t ea) {
  if (!has_two_operands(ea)) return false;
  return operands_differ(first_.read(ea, 0), second_.read(ea, 1));
}

void HighlightActions::hit(ea_t item, const std::vector<std::size_t>& rules) {
  // Operands never change while a command runs: one answer serves every
  // rule and action that asks.
  std::optional<bool> differ;
  auto operands_differ_here = [&] {
    if (!differ) differ = first_two_operands_differ(item);
    return *differ;
  };
  for (std::size_t index : rules) {
    const Rule& rule = rules_[index];
    hits_[index].push_back(item);
    if (rule.reports_different && operands_differ_here()) different_hits_[index].push_back(item);
    for (std::size_t c = rule.first; c < rule.first + rule.count; ++c) {
      const int code = codes_[c];
      switch (code) {
        case 0:
          // Takes off this rule's own colour and leaves any other. Actions 1 then 0 colour the
          // item and uncolour it again.
          if (item_colour(item) == rule.colour) remove_colour(item);
          break;
        case 1: set_colour(item, rule.colour); break;
        case 3:
          if (operands_differ_here()) set_colour(item, rule.colour);
          break;
        default: break;
      }
    }
  }
}

void report_highlight_actions(const PatternList& list) {
  for (std::size_t k = 0; k < list.size(); ++k) {
    for (std::string_view action : list.actions(k)) {
      switch (rule_action_code(action)) {
        case 2: report_addresses(list.mnemonic(k), list.hits(k)); break;
        case 4:
          // Printed even when no hit qualifies, as report_addresses then prints nothing.
          host_message("+ [Different Operands]\n");
          report_addresses(list.mnemonic(k), list.different_operand_hits(k));
          break;
        default: break;
      }
    }
  }
}

}  // namespace glimra
