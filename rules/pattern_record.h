// One parsed rule line with the results the scans attach to it, and the
// ordered list of them that one command builds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shell/host_binding/address_list.h"

namespace glimra {

// Addresses are kept at 64 bits in every library; a 32-bit library stores
// its 32-bit addresses widened.
using Address = std::uint64_t;

struct PatternRecord {
  std::string mnemonic;                // highlight rule: 1 to 32 bytes
  std::string colour;                  // highlight rule: six hex digits as written
  std::vector<std::string> actions;    // highlight rule: "0" to "4", in order
  std::vector<std::string> tokens;     // sequence pattern: mnemonics and gap tokens
  std::vector<Address> matches;        // sequence pattern: match starts
  AddressList hits;                    // highlight rule: matching instructions
  AddressList different_operand_hits;  // scratch of the operand check
};

using PatternList = std::vector<PatternRecord>;

PatternRecord make_highlight_rule(std::string mnemonic, std::string colour, std::vector<std::string> actions);
PatternRecord make_sequence_pattern(std::vector<std::string> tokens);

}  // namespace glimra
