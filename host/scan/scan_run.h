// The scan over many files, and the merge of results scanned in shards.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace glimra_host::scan {

// When the arguments (after the program name) ask for a scan, a merge of
// results or a scan worker, runs it and returns its exit status: 0 every
// candidate scanned, 1 some failed, 2 a problem of the host itself (a bad
// option, a path that cannot be read at all, an output that cannot be
// written). Otherwise returns nothing.
std::optional<int> run_scan_mode(const std::vector<std::string>& args);

}  // namespace glimra_host::scan
