// Where ARM code, Thumb code and data lie in a 32-bit ARM program that has
// no mapping symbols ($a, $t, $d: strip removes them). Control flow is
// followed from every address the file names as code, and each instruction
// set from how control reaches a place: the entry point and function
// symbols by their low bit, .ARM.exidx entries by what their bytes decode
// as, the PLT as ARM code, interworking branches (blx) switch, and code
// pointers in data (R_ARM_RELATIVE relocations, init and fini arrays,
// DT_INIT and DT_FINI, literal-pool words) by their low bit. Bytes of an
// executable range that no path reaches (literal pools, jump tables,
// padding) are data.
#pragma once

#include <cstdint>
#include <vector>

#include "host/binary/binary_image.h"

namespace glimra_host {

struct ArmCodeMap {
  // Ascending, one per address: each executable range with bytes starts
  // with a change, and every change of instruction set or to data in it
  // has one. Suits BinaryImage::mode_changes.
  std::vector<ModeChange> changes;
  // Targets of direct calls (bl, blx) that were decoded as code, ascending
  // and unique: function starts.
  std::vector<std::uint64_t> call_targets;
  // Where walks started that turned out to be code, ascending and unique,
  // the low bit cleared: the places the file names (entry point, function
  // symbols, DT_INIT and DT_FINI, unwind entries, PLT entries) ...
  std::vector<std::uint64_t> code_starts;
  // ... the code pointers found in data (relocations, init and fini arrays,
  // literal pools; functions, but also some labels inside functions) ...
  std::vector<std::uint64_t> pointer_targets;
  // ... and stretches that nothing found reaches, past any padding in
  // front of them (functions nothing calls, C++ cleanups that only the
  // exception tables reach).
  std::vector<std::uint64_t> unreached_starts;
};

// `image` as the ELF reader fills it (ranges in any order, symbols with the
// Thumb bit cleared, unwind functions). `known` holds places whose
// instruction set is known (function symbols, the entry point). The same
// image always gives the same map.
ArmCodeMap map_arm_code(const BinaryImage& image, const std::vector<ModeChange>& known);

}  // namespace glimra_host
