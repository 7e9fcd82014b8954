// Merging result files scanned in shards into one, in the order a scan of
// the whole corpus on one machine writes: sorted by path.
#pragma once

#include <string>

#include "host/scan/scan_options.h"

namespace glimra_host::scan {

// Reads every result line of the inputs (files, or directories whose *.jsonl
// files are read) and writes them sorted by path to the output (standard
// output when none). Returns 0, or 1 when some of the lines are failures, as
// the scan would; false with error set on a problem of the host: an input
// that cannot be read, a line that is not a result, a path in two shards, an
// output that cannot be written.
bool merge_results(const MergeOptions& options, int& status, std::string& error);

}  // namespace glimra_host::scan
