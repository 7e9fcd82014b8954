// The last word when memory runs out or an exception escapes in the host's
// own work, inside a host call, or out of a plug-in operation: one line
// "glimra-host: out of memory while ..." (naming what was being done) on
// standard error and exit status 2, never an abort. The handlers are the
// process's own (the new-handler and the terminate handler), so they work
// whatever frames stand between the failure and the host.
//
// While a plug-in operation runs, memory that runs out in the plug-in's own
// code is the plug-in's to handle, as in a real host: the new-handler steps
// aside (PluginOperation), so that the allocation throws std::bad_alloc
// to the plug-in. A plug-in that contains its failure returns normally and
// the host goes on; one whose exception escapes ends as above.
#pragma once

#include <new>
#include <string_view>

namespace glimra_host {

// What the host is doing now, as "reading the database db.lst". Copied into
// a fixed buffer (control bytes escaped), so that the handlers need no memory.
void set_activity(std::string_view what, std::string_view name = {});

// Installs both handlers for the rest of the process, and outside Windows a
// SIGBUS handler that reports an input file which shrank while it was
// mapped ("glimra-host: an input file shrank while ...", exit status 2).
void install_failure_handlers();

// Reports a host call that failed inside itself (the kernel session's
// host_call_failed) as the host's problem and ends the process.
[[noreturn]] void host_call_failed(int out_of_memory, const char* what);

// Whether this thread runs a plug-in operation now. Per thread, because the
// interactive host serves requests on other threads while its plug-in
// thread runs a command: memory that runs out there stays the host's.
inline thread_local bool inside_plugin_operation = false;

// Makes the new-handler step aside on this thread (it throws
// std::bad_alloc to the caller) for as long as it lives; made around each
// call of a plug-in's start, run and stop operations.
class PluginOperation {
 public:
  PluginOperation() : previous_(inside_plugin_operation) { inside_plugin_operation = true; }
  ~PluginOperation() { inside_plugin_operation = previous_; }
  PluginOperation(const PluginOperation&) = delete;
  PluginOperation& operator=(const PluginOperation&) = delete;

 private:
  bool previous_;
};

}  // namespace glimra_host
