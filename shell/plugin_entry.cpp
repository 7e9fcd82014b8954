#include "shell/plugin_entry.h"

#include "sdk/plugin_descriptor.h"
#include "sdk/run_codes.h"
#include "shell/banner.h"
#include "shell/dispatch.h"
#include "shell/host_binding/build_config.h"
#include "shell/manual_highlight.h"
#include "shell/stopped_command.h"

namespace glimra {

// No exception leaves an operation the host calls: it would unwind into the
// host's own frames, which no host survives. A command that fails has
// released what it held by the time its exception is caught here.

int GLIMRA_PLUGIN_CALL plugin_init() {
  try {
    print_banner();
  } catch (...) {
    // A banner that could not be printed changes nothing of the answer.
  }
  return PLUGIN_OK;
}

void GLIMRA_PLUGIN_CALL plugin_term() {}

namespace {

// The two colour commands act on colours directly; the rest reach the
// dispatcher. A failed command prints its one message and returns as any
// command does.
template <class Code>
void run_code(Code code) {
  try {
    if (code == static_cast<Code>(RunCommand::ToggleColour)) {
      toggle_item_colour();
    } else if (code == static_cast<Code>(RunCommand::ClearColours)) {
      clear_all_colours();
    } else {
      dispatch_command(static_cast<RunCode>(code));
    }
  } catch (...) {
    report_stopped_command(static_cast<RunCode>(code));
  }
}

}  // namespace

bool GLIMRA_PLUGIN_CALL plugin_run7(std::size_t code) {
  run_code(static_cast<RunCode>(code));
  return true;
}

void GLIMRA_PLUGIN_CALL plugin_run6(int code) { run_code(static_cast<RunCode>(code)); }

}  // namespace glimra

// The descriptor the host looks up: the library's only exported symbol.
extern "C" GLIMRA_PLUGIN_EXPORT plugin_t PLUGIN;

plugin_t PLUGIN = {
    glimra::ida7 ? IDP_INTERFACE_VERSION_7 : IDP_INTERFACE_VERSION_6,
    0,
    glimra::plugin_init,
    glimra::plugin_term,
#if GLIMRA_IDA_LEVEL == 7
    {.run7 = glimra::plugin_run7},
#else
    {.run6 = glimra::plugin_run6},
#endif
    "Glimra ",
    "",
    "Glimra: Prismal",
    "Ctrl+H",
};
