// A plug-in ready to be driven: the kernel library of its interface level and
// address width loaded first (the plug-in binds its host calls to it), then
// the plug-in, and the kernel's session opened on the database.
#pragma once

#include <string>

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"
#include "host/program/kernel_loader.h"
#include "host/program/plugin_loader.h"

namespace glimra_host {

struct PluginSession {
  LoadedKernel kernel;
  LoadedPlugin plugin;
  Session* session = nullptr;  // owned by the kernel library
};

// Loads the kernel beside the running program for the plug-in at
// plugin_path, then the plug-in, and moves db into the kernel's session. On a
// problem returns false with error set to one line that names the file.
// The session lives in the kernel library, which stays loaded for the rest
// of the process: the caller reads the database and the output from it after
// unloading the plug-in.
bool open_plugin_session(const std::string& plugin_path, Database& db, PluginSession& driven,
                         std::string& error);

}  // namespace glimra_host
