// The memory a run of glimra-host may take for an input of a given size: a
// small multiple of the input, plus room for the program, its libraries and,
// in a sanitizer build, the sanitizers' own tables.
#pragma once

#include <cstdint>

namespace glimra_test {

inline std::uint64_t memory_bound(std::uint64_t input_bytes) {
  constexpr std::uint64_t megabyte = 1 << 20;
#if defined(__SANITIZE_ADDRESS__)
  constexpr std::uint64_t fixed = 600 * megabyte;
#else
  constexpr std::uint64_t fixed = 200 * megabyte;
#endif
  return 4 * input_bytes + fixed;
}

}  // namespace glimra_test
