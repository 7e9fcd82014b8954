// The worker of a scan: one process, one database. It opens one file, runs
// the plug-in's run codes on it and prints one result: a JSON line of what
// the plug-in printed, coloured and reported, or (text format) exactly the
// bytes a one-database run prints.
#pragma once

#include <string>
#include <vector>

namespace glimra_host::scan {

// Runs the worker on the arguments after the program name. Returns the exit
// status: 0 with the result on standard output, or 2 with the host's
// one-line reason on standard error.
int run_scan_worker(const std::vector<std::string>& args);

}  // namespace glimra_host::scan
