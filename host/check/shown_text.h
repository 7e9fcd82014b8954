// Rule text as the check shows it on a terminal: bytes that are not
// printable ASCII escaped, long texts cut.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace glimra_check {

// Printable ASCII stays, a tab becomes "\t", every other byte "\xHH".
std::string escaped(std::string_view bytes);

// escaped(), in double quotes, cut after `limit` bytes with "..." behind.
std::string quote_text(std::string_view bytes, std::size_t limit = 40);

}  // namespace glimra_check
