/*
 * Finds the kernel library that fits a plug-in and loads it. plugin_level takes the interface
 * level from the plug-in's file name, default_kernel_path turns level and address width into a
 * path, and load_kernel opens a file, looks up its entry points and has the library confirm both
 * numbers. A LoadedKernel gets its handle only after all checks pass, and unload_kernel gives the
 * handle back.
 */
#include "host/program/kernel_loader.h"

#include "host/program/plugin_loader.h"
#include "host/program/shared_library.h"
#include "sdk/kernel_seam.h"

namespace glimra_host {

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string level_name(int level) { return level == 7 ? "IDA 7" : "IDA 6"; }

std::string served(int level, unsigned bits) {
  return "the " + level_name(level) + " level at " + std::to_string(bits) + "-bit addresses";
}

}  // namespace

int plugin_level(const std::string& plugin_path) {
  // The comparison is case-sensitive and covers the whole ending, so .plx64 needs its own entry
  // beside .plx.
  for (const char* tail : {".plx", ".plx64", ".plw", ".p64"})
    if (ends_with(plugin_path, tail)) return 6;
  return 7;
}

std::string kernel_file_name(int level, unsigned bits) {
  const char* width = bits == 64 ? "64" : "";
#if defined(_WIN32)
  return std::string("IDA") + width + (level == 7 ? ".dll" : ".WLL");
#else
  return std::string("kernel/ida") + std::to_string(level) + "/libida" + width + ".so";
#endif
}

std::string default_kernel_path(int level, unsigned bits) {
  std::string name = kernel_file_name(level, bits);
#if defined(_WIN32)
  return program_directory() + "\\" + name;
#else
  return program_directory() + "/" + name;
#endif
}

bool load_kernel(const std::string& path, int level, unsigned bits, LoadedKernel& kernel,
                 std::string& error) {
  // Whatever the record held is dropped without being closed, so a loaded kernel must go through
  // unload_kernel first. After a failure only the path is set.
  kernel = LoadedKernel{};
  kernel.path = path;
  std::string why;
  void* handle = open_shared_library(path, why);
  if (handle == nullptr) {
    error = path + ": cannot load the " + level_name(level) + " kernel library: " + why;
    return false;
  }
  auto level_of =
      reinterpret_cast<glimra_kernel_level_fn>(shared_library_symbol(handle, "glimra_kernel_level"));
  auto bits_of = reinterpret_cast<glimra_kernel_address_bits_fn>(
      shared_library_symbol(handle, "glimra_kernel_address_bits"));
  auto open = reinterpret_cast<glimra_kernel_open_session_fn>(
      shared_library_symbol(handle, "glimra_kernel_open_session"));
  auto set_view =
      reinterpret_cast<glimra_kernel_set_view_fn>(shared_library_symbol(handle, "glimra_kernel_set_view"));
  // All four are needed before the first call through any of them.
  if (level_of == nullptr || bits_of == nullptr || open == nullptr || set_view == nullptr) {
    close_shared_library(handle);
    error = path + ": not a glimra-host kernel library";
    return false;
  }
  if (level_of() != level || bits_of() != bits) {
    // The description is built while the library is still open, because level_of and bits_of point
    // into it.
    std::string found = served(level_of(), bits_of());
    close_shared_library(handle);
    error = path + ": the kernel library serves " + found + ", the plug-in needs " + served(level, bits);
    return false;
  }
  kernel.handle = handle;
  kernel.level = level;
  kernel.bits = bits;
  kernel.open_session = open;
  kernel.set_view = set_view;
  return true;
}

void unload_kernel(LoadedKernel& kernel) {
  close_shared_library(kernel.handle);
  kernel = LoadedKernel{};
}

}  // namespace glimra_host
