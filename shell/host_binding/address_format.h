// How addresses are printed: "%#08x" in the 32-bit-address libraries,
// "%#llx" in the 64-bit-address ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "shell/host_binding/address_list.h"
#include "shell/host_binding/build_config.h"

namespace glimra {

// Writes the address as this library's format prints it ("%#08x" of its
// low 32 bits, or "%#llx"), without a NUL, into out (room for 18 bytes);
// returns the bytes written. A result list prints millions of them.
std::size_t format_address(std::uint64_t address, char* out);

// Prints the addresses of a result list: each but the last followed by ", ",
// the last by " ", and a line feed after every address from which a multiple
// of eight addresses remain to the end of the list. Results keep their
// addresses at 64 bits in every library.
void print_address_list(const std::vector<std::uint64_t>& addresses);
void print_address_list(const AddressList& addresses);

// Prints "+ [Selected Area] - StartAddress: ..., EndAddress: ...\n\n" in
// this library's address format.
void print_selected_area(ea_t start, ea_t end);

}  // namespace glimra
