// The scan's side of --cache DIR: the key every file of this scan shares,
// made of the rule file's bytes, the run codes, the options that shape a
// result, and the digests of the plug-in libraries, the kernel libraries and
// glimra-host itself, so that a change of any of them misses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/scan/result_cache.h"
#include "host/scan/scan_options.h"

namespace glimra_host::scan {

// The cache of this scan, opened; nullptr with error set when the folder
// cannot be made or a component cannot be read.
std::unique_ptr<ResultCache> open_scan_cache(const ScanOptions& options, std::string& error);

// For the files of a scan, on several threads: each file's digest (empty
// when it cannot be opened or read) and whether the cache holds an intact
// entry for it, with that entry's stamp. Records of new digests are written
// after, on this thread.
void find_cached(const ResultCache& cache, const std::vector<std::string>& paths, unsigned threads,
                 std::vector<std::string>& digests, std::vector<bool>& hits,
                 std::vector<ResultCache::EntryStamp>& stamps);

}  // namespace glimra_host::scan
