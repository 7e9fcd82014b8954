// The last word when memory runs out or an exception escapes, in the host or
// inside a plug-in command: one line "glimra-host: out of memory while ..."
// (naming what was being done) on standard error and exit status 2, never an
// abort. The handlers are the process's own (the new-handler and the
// terminate handler), so they work whatever frames stand between the failing
// allocation and the host, and no exception has to cross into the host from
// a plug-in.
#pragma once

#include <string_view>

namespace glimra_host {

// What the host is doing now, as "reading the database db.lst". Copied into
// a fixed buffer (control bytes escaped), so that the handlers need no memory.
void set_activity(std::string_view what, std::string_view name = {});

// Installs both handlers for the rest of the process, and outside Windows a
// SIGBUS handler that reports an input file which shrank while it was
// mapped ("glimra-host: an input file shrank while ...", exit status 2).
void install_failure_handlers();

}  // namespace glimra_host
