#include "highlight/highlight_actions.h"

#include <cstdlib>
#include <string>

#include "shell/host_binding/address_format.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {
namespace {

bool first_two_operands_differ(Address address) {
  const ea_t ea = static_cast<ea_t>(address);
  if (!has_two_operands(ea)) return false;
  return operands_differ(operand_text(ea, 0), operand_text(ea, 1));
}

}  // namespace

bgcolor_t rule_colour(const PatternRecord& rule) {
  return static_cast<bgcolor_t>(std::strtoul(rule.colour.c_str(), nullptr, 16));
}

bool operands_differ(const std::string& first, const std::string& second) {
  if (first.size() != second.size()) return true;
  auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  for (std::size_t i = 0; i < first.size(); ++i) {
    if (lower(static_cast<unsigned char>(first[i])) != lower(static_cast<unsigned char>(second[i])))
      return true;
  }
  return false;
}

void colour_addresses(const PatternList& list, const std::vector<Address>& addresses,
                      std::size_t index) {
  const bgcolor_t colour = rule_colour(list[index]);
  for (Address address : addresses) set_colour(static_cast<ea_t>(address), colour);
}

void uncolour_addresses(const PatternList& list, const std::vector<Address>& addresses,
                        std::size_t index) {
  const bgcolor_t colour = rule_colour(list[index]);
  for (Address address : addresses) {
    const ea_t ea = static_cast<ea_t>(address);
    if (item_colour(ea) == colour) remove_colour(ea);
  }
}

void report_addresses(const PatternList& list, const std::vector<Address>& addresses,
                      std::size_t index) {
  if (addresses.empty()) return;
  host_message("+ %s[%lu] = { ", list[index].mnemonic.c_str(),
               static_cast<unsigned long>(addresses.size()));
  print_address_list(addresses);
  host_message("};\n\n");
}

void check_operands(PatternRecord& rule, OperandCheckCache& cache) {
  auto [known, added] = cache.try_emplace(rule.mnemonic);
  if (added) {
    for (Address address : rule.hits) {
      if (first_two_operands_differ(address)) known->second.push_back(address);
    }
  }
  rule.different_operand_hits = known->second;
}

void apply_highlight_actions(PatternList& list) {
  OperandCheckCache cache;
  for (std::size_t index = 0; index < list.size(); ++index) {
    PatternRecord& rule = list[index];
    for (const std::string& action : rule.actions) {
      switch (action.empty() ? -1 : action[0] - '0') {
        case 0: uncolour_addresses(list, rule.hits, index); break;
        case 1: colour_addresses(list, rule.hits, index); break;
        case 2: report_addresses(list, rule.hits, index); break;
        case 3:
          check_operands(rule, cache);
          colour_addresses(list, rule.different_operand_hits, index);
          rule.different_operand_hits.clear();
          break;
        case 4:
          check_operands(rule, cache);
          host_message("+ [Different Operands]\n");
          report_addresses(list, rule.different_operand_hits, index);
          rule.different_operand_hits.clear();
          break;
        default: break;
      }
    }
  }
}

}  // namespace glimra
