// Runs the built glimra-host as a child process and collects what it wrote.
#pragma once

#include <string>
#include <vector>

namespace glimra_test {

struct HostResult {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;  // standard output
  std::string err;  // standard error
};

// The glimra-host the tests run: this build's, or the one GLIMRA_TEST_HOST
// names (run through the program GLIMRA_TEST_RUNNER names, when set).
std::string host_program();

// Runs glimra-host with these arguments (standard input is /dev/null).
HostResult run_host(const std::vector<std::string>& args);

// Runs any program with these arguments; `setup` runs in the child before exec.
HostResult run_program(const std::string& program, const std::vector<std::string>& args,
                       void (*setup)() = nullptr);

// The four plug-in libraries, by file name.
const std::vector<std::string>& plugin_names();
std::string plugin_path(const std::string& name);
bool plugin_is_64(const std::string& name);
bool plugin_is_ida7(const std::string& name);
// The kernel library a plug-in is linked against, in the build.
std::string kernel_path(const std::string& plugin_name);

}  // namespace glimra_test
