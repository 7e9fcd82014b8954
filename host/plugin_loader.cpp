/*
 * Finds a plug-in library, opens it with dlopen and checks its PLUGIN descriptor before handing
 * both to the caller in a LoadedPlugin. Width and default location come from path names alone,
 * while the interface level comes from the descriptor's version. A successful load_plugin is
 * paired with unload_plugin, after which the descriptor must not be used.
 */
#include "host/plugin_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace glimra_host {

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

unsigned plugin_width(const std::string& path) {
  // The condition covers both suffixes: "Glimra64.so" gives 64, "Glimra.so" and every other name
  // 32.
  return ends_with(path, "64.so") || ends_with(path, ".plx64") ? 64 : 32;
}

std::string program_directory() {
  char self[PATH_MAX];
  // readlink writes no terminating zero, so the string below is built from the returned length.
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return ".";
  return directory_of(std::string(self, static_cast<std::size_t>(length)));
}

std::string default_plugin_path(unsigned bits) {
  return program_directory() + (bits == 64 ? "/plugins/Glimra64.so" : "/plugins/Glimra.so");
}

std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  std::string directory = path.substr(0, slash);
  // The root itself has no name before its separator: "" joined with "/" and
  // a file name still gives the right path.
  while (!directory.empty() && directory.back() == '/') directory.pop_back();
  return directory;
}

bool load_plugin(const std::string& path, LoadedPlugin& plugin, std::string& error) {
  plugin = LoadedPlugin{};
  plugin.path = path;
  plugin.bits = plugin_width(path);
  // dlopen searches the library path for a name without a slash; the host
  // means the file in the current directory.
  std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  // A FIFO or a device would make the loader's read block or never end.
  struct stat info;
  // When stat itself fails, control goes on to dlopen, which reports the reason.
  if (stat(open_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = path + ": cannot load the plug-in: " +
            (S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file");
    return false;
  }
  // Drops any earlier error, so that the text read after a failure belongs to this dlopen.
  dlerror();
  // RTLD_NOW makes an unresolved function fail here instead of in the middle of a run.
  void* handle = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = path + ": cannot load the plug-in: " + (why != nullptr ? why : "unknown error");
    return false;
  }
  auto* descriptor = static_cast<const plugin_t*>(dlsym(handle, "PLUGIN"));
  if (descriptor == nullptr) {
    dlclose(handle);
    error = path + ": the plug-in exports no PLUGIN";
    return false;
  }
  if (descriptor->version == IDP_INTERFACE_VERSION_7) {
    plugin.interface_level = 7;
  } else if (descriptor->version == IDP_INTERFACE_VERSION_6) {
    plugin.interface_level = 6;
  } else {
    // Copied first, because the descriptor lies in the library's memory, which dlclose may unmap.
    int version = descriptor->version;
    dlclose(handle);
    error = path + ": unsupported plug-in interface version " + std::to_string(version) +
            " (700 or 76)";
    return false;
  }
  // The level decides which member of run is examined, so it has to be settled before this check.
  if (descriptor->init == nullptr || descriptor->term == nullptr ||
      (plugin.interface_level == 7 ? descriptor->run.run7 == nullptr
                                   : descriptor->run.run6 == nullptr)) {
    dlclose(handle);
    error = path + ": the plug-in's PLUGIN lacks an operation";
    return false;
  }
  // Set only once every check has passed; the failure paths close the library themselves and leave
  // handle null.
  plugin.handle = handle;
  plugin.descriptor = descriptor;
  return true;
}

void unload_plugin(LoadedPlugin& plugin) {
  // With the handle cleared afterwards, a repeated call, or one after a failed load, closes
  // nothing.
  if (plugin.handle != nullptr) dlclose(plugin.handle);
  plugin.handle = nullptr;
  plugin.descriptor = nullptr;
}

}  // namespace glimra_host
