/*
 * Prints the matches already stored in each record, leaving the address layout to
 * print_address_list.
 */
#include "sequence/sequence_report.h"

#include "shell/host_binding/address_format.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {

void print_sequence_matches(const PatternList& list) {
  for (std::size_t index = 0; index < list.size(); ++index) {
    const std::vector<Address>& matches = list.matches(index);
    host_message("+ %d[%lu] = { ", static_cast<int>(index), static_cast<unsigned long>(matches.size()));
    print_address_list(matches);
    // A non-empty list ends in a space, so "};" follows directly.
    host_message("};\n\n");
  }
}

}  // namespace glimra
