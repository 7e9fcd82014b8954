// The one order of paths in the scan's results: the walk, the shards and the
// merge all sort by it, so that merged shards are byte-identical to a scan on
// one machine. Paths are bytes (a name need not be UTF-8): they are compared
// as unsigned bytes, never through a text form of them.
#pragma once

#include <string_view>

namespace glimra_host::scan {

// True when path a comes before path b.
bool path_before(std::string_view a, std::string_view b);

}  // namespace glimra_host::scan
