// A path split into the directory that holds it and its name, as the host's
// outputs need them to place a temporary file beside the target.
#pragma once

#include <string>

namespace glimra_host {

// The directory part of path: "." for a bare name, "/" for a name at the
// root. On Windows both slashes separate.
std::string directory_part(const std::string& path);

// The name after the last separator (the whole path when there is none).
std::string name_part(const std::string& path);

}  // namespace glimra_host
