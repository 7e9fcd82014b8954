// What sets the four plug-in libraries apart, from the compile definitions
// GLIMRA_EA64 (0: 32-bit addresses, 1: 64-bit) and GLIMRA_IDA_LEVEL (7 or 6).
// The rule level each interface level runs is in rules/plugin_rule_level.h.
#pragma once

#include "sdk/address_type.h"

#ifndef GLIMRA_IDA_LEVEL
#error "GLIMRA_IDA_LEVEL must be defined as 7 or 6"
#endif

namespace glimra {

constexpr ea_t BADADDR = static_cast<ea_t>(~static_cast<ea_t>(0));
constexpr bool ea64 = GLIMRA_EA64 != 0;
constexpr bool ida7 = GLIMRA_IDA_LEVEL == 7;

}  // namespace glimra
