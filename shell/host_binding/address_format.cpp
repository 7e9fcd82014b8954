#include "shell/host_binding/address_format.h"

#include <string>

#include "shell/host_binding/host_calls.h"

namespace glimra {

std::size_t format_address(std::uint64_t address, char* out) {
  if constexpr (!ea64) address = static_cast<std::uint32_t>(address);
  // With '#', printf writes a zero without the "0x" prefix.
  if (address == 0) {
    const std::size_t zeros = ea64 ? 1 : 8;
    for (std::size_t i = 0; i < zeros; ++i) out[i] = '0';
    return zeros;
  }
  char digits[16];
  std::size_t count = 0;
  for (; address != 0; address >>= 4) digits[count++] = "0123456789abcdef"[address & 15];
  std::size_t length = 0;
  out[length++] = '0';
  out[length++] = 'x';
  // "%#08x": zeros after the prefix up to eight characters in all.
  for (std::size_t width = 2 + count; !ea64 && width < 8; ++width) out[length++] = '0';
  while (count > 0) out[length++] = digits[--count];
  return length;
}

namespace {

// Prints one address of a list of n, the j-th (from 0), with what follows
// it; `line` gathers a line so that each line is one message.
void print_list_entry(std::uint64_t address, std::size_t j, std::size_t n, std::string& line) {
  char text[24];
  line.append(text, format_address(address, text));
  line += j + 1 == n ? " " : ", ";
  if ((n - j) % 8 == 0) line += '\n';
  if (line.back() == '\n' || j + 1 == n) {
    host_message("%s", line.c_str());
    line.clear();
  }
}

}  // namespace

void print_address_list(const std::vector<std::uint64_t>& addresses) {
  // One message a line rather than one an address: a list can hold millions.
  std::string line;
  for (std::size_t j = 0; j < addresses.size(); ++j)
    print_list_entry(addresses[j], j, addresses.size(), line);
}

void print_address_list(const AddressList& addresses) {
  std::string line;
  std::size_t j = 0;
  addresses.for_each([&](std::uint64_t address) { print_list_entry(address, j++, addresses.size(), line); });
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
