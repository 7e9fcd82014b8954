// What sets the four plug-in libraries apart, from the compile definitions
// GLIMRA_EA64 (0: 32-bit addresses, 1: 64-bit) and GLIMRA_IDA_LEVEL (7 or 6).
// The rule level each interface level runs is in rules/plugin_rule_level.h.
#pragma once

#include <cstdint>

#ifndef GLIMRA_EA64
#error "GLIMRA_EA64 must be defined as 0 or 1"
#endif
#ifndef GLIMRA_IDA_LEVEL
#error "GLIMRA_IDA_LEVEL must be defined as 7 or 6"
#endif

#if GLIMRA_EA64
using ea_t = std::uint64_t;
#else
using ea_t = std::uint32_t;
#endif

namespace glimra {

constexpr ea_t BADADDR = static_cast<ea_t>(~static_cast<ea_t>(0));
constexpr bool ea64 = GLIMRA_EA64 != 0;
constexpr bool ida7 = GLIMRA_IDA_LEVEL == 7;

}  // namespace glimra
