/*
 * Loads a plug-in library and accepts it only when its descriptor agrees with its file name. The
 * width comes from the name's ending alone, the interface level from the descriptor's version, and
 * load_plugin compares that level with the one plugin_level gives for the path. The path helpers
 * find the plugins folder beside the running executable. A LoadedPlugin receives its handle only
 * after the checks have passed, and unload_plugin gives it back.
 */
#include "host/program/plugin_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <climits>

#include "host/program/kernel_loader.h"
#include "host/program/shared_library.h"

namespace glimra_host {

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

// The endings are compared with case: "Glimra64.so" gives 64, while "Glimra.so" and "Glimra64.SO"
// give 32.
unsigned plugin_width(const std::string& path) {
  for (const char* tail : {"64.so", ".plx64", "64.dll", ".p64"})
    if (ends_with(path, tail)) return 64;
  return 32;
}

std::string program_directory() {
#if defined(_WIN32)
  char self[MAX_PATH + 1];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  if (length == 0 || length >= sizeof self) return ".";
  return directory_of(std::string(self, length));
#else
  char self[PATH_MAX];
  // readlink adds no final NUL, so the string is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return ".";
  return directory_of(std::string(self, static_cast<std::size_t>(length)));
#endif
}

std::string default_plugin_path(unsigned bits) {
#if defined(_WIN32) && defined(__i386__)
  // The 32-bit Windows host runs the IDA 6 level plug-ins.
  return program_directory() + (bits == 64 ? "\\plugins\\Glimra.p64" : "\\plugins\\Glimra.plw");
#elif defined(_WIN32)
  return program_directory() + (bits == 64 ? "\\plugins\\Glimra64.dll" : "\\plugins\\Glimra.dll");
#else
  return program_directory() + (bits == 64 ? "/plugins/Glimra64.so" : "/plugins/Glimra.so");
#endif
}

std::string directory_of(const std::string& path) {
#if defined(_WIN32)
  std::size_t slash = path.find_last_of("/\\");
#else
  std::size_t slash = path.rfind('/');
#endif
  // For example, "/opt/app/host" gives "/opt/app", "host" gives "." and "/host" gives "".
  if (slash == std::string::npos) return ".";
  std::string directory = path.substr(0, slash);
  // The root itself has no name before its separator: "" joined with "/" and
  // a file name still gives the right path.
  while (!directory.empty() && (directory.back() == '/' || directory.back() == path_separator))
    directory.pop_back();
  return directory;
}

bool load_plugin(const std::string& path, LoadedPlugin& plugin, std::string& error) {
  plugin = LoadedPlugin{};
  plugin.path = path;
  plugin.bits = plugin_width(path);
  std::string why;
  void* handle = open_shared_library(path, why);
  if (handle == nullptr) {
    error = path + ": cannot load the plug-in: " + why;
    return false;
  }
  auto* descriptor = static_cast<const plugin_t*>(shared_library_symbol(handle, "PLUGIN"));
  if (descriptor == nullptr) {
    close_shared_library(handle);
    error = path + ": the plug-in exports no PLUGIN";
    return false;
  }
  if (descriptor->version == IDP_INTERFACE_VERSION_7) {
    plugin.interface_level = 7;
  } else if (descriptor->version == IDP_INTERFACE_VERSION_6) {
    plugin.interface_level = 6;
  } else {
    // The descriptor lies inside the library, so its version is copied before the library is
    // closed.
    int version = descriptor->version;
    close_shared_library(handle);
    error = path + ": unsupported plug-in interface version " + std::to_string(version) + " (700 or 76)";
    return false;
  }
  // The level set above chooses which run member is tested, the same one that PluginSession::run
  // calls later.
  if (descriptor->init == nullptr || descriptor->term == nullptr ||
      (plugin.interface_level == 7 ? descriptor->run.run7 == nullptr : descriptor->run.run6 == nullptr)) {
    close_shared_library(handle);
    error = path + ": the plug-in's PLUGIN lacks an operation";
    return false;
  }
  // PluginSession::load chooses the kernel library by the level in the file name, before any
  // descriptor can be read. A plug-in of the other level would therefore run against the wrong
  // kernel.
  if (plugin.interface_level != plugin_level(path)) {
    close_shared_library(handle);
    error = path + ": the plug-in is built for the IDA " + std::to_string(plugin.interface_level) +
            " interface level, its file name names the IDA " + std::to_string(plugin_level(path)) + " level";
    return false;
  }
  plugin.handle = handle;
  plugin.descriptor = descriptor;
  return true;
}

// path, bits and interface_level keep their values, so the level can still be asked for after
// unloading.
void unload_plugin(LoadedPlugin& plugin) {
  close_shared_library(plugin.handle);
  plugin.handle = nullptr;
  plugin.descriptor = nullptr;
}

}  // namespace glimra_host
