// The record a plug-in library exports as `PLUGIN`, the only symbol the host
// looks up in it. Both interface levels share this layout; only the type of
// the run operation differs, and `version` tells the host which one it has.
#pragma once

#include <cstddef>

// How a plug-in library exports PLUGIN, its only export.
#if defined(_WIN32)
#define GLIMRA_PLUGIN_EXPORT __declspec(dllexport)
#else
#define GLIMRA_PLUGIN_EXPORT __attribute__((visibility("default")))
#endif

// The convention of the operations the host calls through PLUGIN: the same
// as the kernel's calls, __stdcall in a 32-bit Windows process and the C
// convention elsewhere.
#if defined(_WIN32) && !defined(_WIN64)
#define GLIMRA_PLUGIN_CALL __stdcall
#else
#define GLIMRA_PLUGIN_CALL
#endif

constexpr int IDP_INTERFACE_VERSION_7 = 700;
constexpr int IDP_INTERFACE_VERSION_6 = 76;

// plugin_init's answer: the plug-in accepts the database and stays loaded.
constexpr int PLUGIN_OK = 1;
constexpr int PLUGIN_SKIP = 0;

using plugin_init_t = int(GLIMRA_PLUGIN_CALL*)();
using plugin_term_t = void(GLIMRA_PLUGIN_CALL*)();
using plugin_run7_t = bool(GLIMRA_PLUGIN_CALL*)(std::size_t arg);  // IDA 7 level
using plugin_run6_t = void(GLIMRA_PLUGIN_CALL*)(int arg);          // IDA 6 level

struct plugin_t {
  int version;
  int flags;
  plugin_init_t init;
  plugin_term_t term;
  union {
    plugin_run7_t run7;  // version 700
    plugin_run6_t run6;  // version 76
  } run;
  const char* comment;
  const char* help;
  const char* wanted_name;
  const char* wanted_hotkey;
};
