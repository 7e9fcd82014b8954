// The interactive host where its HTTP library is not built (the Windows
// hosts): --serve is refused with one line.
#include "host/program/host_problem.h"
#include "host/serve/serve_mode.h"

namespace glimra_host {

int serve_database(const CommandLine&, Database&, const std::string&, SessionSetup) {
  return host_problem("--serve is not available in this build of glimra-host (the Linux host serves)");
}

}  // namespace glimra_host
