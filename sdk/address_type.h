// ea_t, the address type of one library: 64 bits where GLIMRA_EA64 is 1,
// 32 bits where it is 0. The kernel library of each width and the plug-ins
// built for it share it.
#pragma once

#include <cstdint>

#ifndef GLIMRA_EA64
#error "GLIMRA_EA64 must be defined as 0 or 1"
#endif

#if GLIMRA_EA64
using ea_t = std::uint64_t;
#else
using ea_t = std::uint32_t;
#endif
