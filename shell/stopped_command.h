// The one message of a command that an exception stopped. The plug-in runs
// inside the host's process with the user's open database: a failure of one
// command ends that command, never the host.
#pragma once

#include "shell/dispatch.h"

namespace glimra {

// The longest part of an exception's text that the message shows.
constexpr unsigned stopped_reason_limit = 200;

// Prints "+ Glimra - run code N stopped: out of memory.\n\n", "... stopped:
// TEXT.\n\n" with the exception's text (cut to stopped_reason_limit bytes) or
// "... stopped.\n\n" for an exception that is no standard one. Call it only
// inside a catch block: it reads the exception being handled. It allocates
// nothing (the text is cut in a fixed buffer), so it works when memory ran
// out, and it throws nothing.
void report_stopped_command(RunCode code) noexcept;

}  // namespace glimra
