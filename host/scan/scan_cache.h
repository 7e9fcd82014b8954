// The scan's side of --cache DIR: the key every file of this scan shares,
// made of the rule file's bytes, the run codes, the options that shape a
// result, and the digests of the plug-in libraries, the kernel libraries and
// glimra-host itself, so that a change of any of them misses.
#pragma once

#include <memory>
#include <string>

#include "host/scan/result_cache.h"
#include "host/scan/scan_options.h"

namespace glimra_host::scan {

// The cache of this scan, opened; nullptr with error set when the folder
// cannot be made or a component cannot be read.
std::unique_ptr<ResultCache> open_scan_cache(const ScanOptions& options, std::string& error);

// The digest of the file's bytes through the cache's records; false when
// it cannot be opened or read (the worker then gives the reason).
bool cached_digest(ResultCache& cache, const std::string& path, std::string& digest);

}  // namespace glimra_host::scan
