// Text-mode reading of the rule file on a C library that keeps line ends as
// they are: every carriage return directly followed by a line feed goes; a
// lone carriage return stays.
#pragma once

#include <string>

namespace glimra {

std::string crlf_to_lf(std::string text);

}  // namespace glimra
