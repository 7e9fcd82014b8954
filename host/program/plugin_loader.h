// Finding and loading a plug-in library: its address width from its file
// name, its descriptor `PLUGIN`, and its interface level from the
// descriptor's version.
#pragma once

#include <string>

#include "sdk/plugin_descriptor.h"

namespace glimra_host {

struct LoadedPlugin {
  void* handle = nullptr;
  const plugin_t* descriptor = nullptr;
  std::string path;
  unsigned bits = 32;       // from the file name
  int interface_level = 7;  // 7 (version 700) or 6 (version 76)
};

// 64 when the file name ends in "64.so" or ".plx64", else 32.
unsigned plugin_width(const std::string& path);

// plugins/Glimra.so or plugins/Glimra64.so beside the running program.
std::string default_plugin_path(unsigned bits);

// The directory beside the running program.
std::string program_directory();

// The directory that holds path, without a trailing separator ("." for a
// bare file name).
std::string directory_of(const std::string& path);

// Loads the library and checks its descriptor. On a problem returns false
// with error set to one line that names the file.
bool load_plugin(const std::string& path, LoadedPlugin& plugin, std::string& error);

void unload_plugin(LoadedPlugin& plugin);

}  // namespace glimra_host
