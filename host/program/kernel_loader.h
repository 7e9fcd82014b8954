// The kernel library of a plug-in's interface level and address width: which
// file it is, and loading it before the plug-in, whose needed-library entry
// (import table on Windows) names it.
#pragma once

#include <string>

#include "sdk/kernel_seam.h"

namespace glimra_host {

// 6 when the plug-in's file name ends in ".plx", ".plx64", ".plw" or ".p64",
// else 7.
int plugin_level(const std::string& plugin_path);

// The kernel library's file name for a level and width: IDA.dll / IDA64.dll
// (IDA 7) and IDA.WLL / IDA64.WLL (IDA 6) on Windows; libida.so /
// libida64.so on Linux, in kernel/ida7 or kernel/ida6.
std::string kernel_file_name(int level, unsigned bits);

// The kernel library beside the running program.
std::string default_kernel_path(int level, unsigned bits);

struct LoadedKernel {
  void* handle = nullptr;
  std::string path;
  int level = 7;
  unsigned bits = 64;
  glimra_kernel_open_session_fn open_session = nullptr;  // see sdk/kernel_seam.h
  glimra_kernel_set_view_fn set_view = nullptr;
};

// Loads the kernel library at path and checks that it serves this level and
// width. On a problem returns false with error set to one line that names
// the file.
bool load_kernel(const std::string& path, int level, unsigned bits, LoadedKernel& kernel, std::string& error);

// Unloads the kernel; call only after the plug-in has been unloaded.
void unload_kernel(LoadedKernel& kernel);

}  // namespace glimra_host
