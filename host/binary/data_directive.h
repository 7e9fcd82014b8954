// The data directive that names a data item of a binary by its size, as the
// listing shows it: dw, dd and dq for 2, 4 and 8 bytes, db for any other.
#pragma once

#include <cstdint>
#include <string_view>

namespace glimra_host {

inline std::string_view data_directive(std::uint64_t size) {
  switch (size) {
    case 2: return "dw";
    case 4: return "dd";
    case 8: return "dq";
    default: return "db";
  }
}

}  // namespace glimra_host
