#include "shell/host_binding/address_format.h"

#include "shell/host_binding/host_calls.h"

namespace glimra {

void print_address(std::uint64_t address, bool final_form) {
  if constexpr (ea64) {
    host_message(final_form ? "%#llx " : "%#llx, ", static_cast<unsigned long long>(address));
  } else {
    host_message(final_form ? "%#08x " : "%#08x, ", static_cast<unsigned int>(address));
  }
}

void print_address_list(const std::vector<std::uint64_t>& addresses) {
  const std::size_t n = addresses.size();
  for (std::size_t j = 0; j < n; ++j) {
    print_address(addresses[j], j + 1 == n);
    if ((n - j) % 8 == 0) host_message("\n");
  }
}

void print_selected_area(ea_t start, ea_t end) {
  if constexpr (ea64) {
    host_message("+ [Selected Area] - StartAddress: %#llx, EndAddress: %#llx\n\n",
                 static_cast<unsigned long long>(start), static_cast<unsigned long long>(end));
  } else {
    host_message("+ [Selected Area] - StartAddress: %#08x, EndAddress: %#08x\n\n",
                 static_cast<unsigned int>(start), static_cast<unsigned int>(end));
  }
}

}  // namespace glimra
