// A plug-in whose run operation aborts: the scan must report the file as a
// failure and go on.
#include <cstdlib>

#include "sdk/plugin_descriptor.h"

namespace {
int start() { return PLUGIN_OK; }
void stop() {}
bool run(std::size_t) { std::abort(); }
}  // namespace

extern "C" __attribute__((visibility("default"))) plugin_t PLUGIN;
plugin_t PLUGIN = {IDP_INTERFACE_VERSION_7, 0, start, stop, {.run7 = run}, "", "", "Crash", ""};
