#include "shell/host_binding/address_format.h"

#include <cstdio>
#include <string>

#include "shell/host_binding/host_calls.h"

namespace glimra {

namespace {

// Appends one address followed by ", " (separator form) or " " (final form).
void append_address(std::string& text, std::uint64_t address, bool final_form) {
  char buffer[32];
  int length;
  if constexpr (ea64) {
    length = std::snprintf(buffer, sizeof buffer, final_form ? "%#llx " : "%#llx, ",
                           static_cast<unsigned long long>(address));
  } else {
    length = std::snprintf(buffer, sizeof buffer, final_form ? "%#08x " : "%#08x, ",
                           static_cast<unsigned int>(address));
  }
  if (length > 0) text.append(buffer, static_cast<std::size_t>(length));
}

}  // namespace

void print_address_list(const std::vector<std::uint64_t>& addresses) {
  // One message a line rather than one an address: a list can hold millions.
  const std::size_t n = addresses.size();
  std::string line;
  for (std::size_t j = 0; j < n; ++j) {
    append_address(line, addresses[j], j + 1 == n);
    if ((n - j) % 8 == 0) line += '\n';
    if (line.back() == '\n' || j + 1 == n) {
      host_message("%s", line.c_str());
      line.clear();
    }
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
