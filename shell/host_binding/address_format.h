// How addresses are printed: "%#08x" in the 32-bit-address libraries,
// "%#llx" in the 64-bit-address ones.
#pragma once

#include <vector>

#include "rules/pattern_record.h"
#include "shell/host_binding/build_config.h"

namespace glimra {

// Prints one address followed by ", " (separator form) or " " (final form).
void print_address(Address address, bool final_form);

// Prints the addresses of a result list: each but the last in the separator
// form, the last in the final form, and a line feed after every address from
// which a multiple of eight addresses remain to the end of the list.
void print_address_list(const std::vector<Address>& addresses);

}  // namespace glimra
