// What glimra-host calls in a kernel library, beside the host's entry points
// that the plug-in calls: these hand the database over and give the program
// the session it drives. Every name starts with glimra_kernel_, so that the
// kernel's exports keep the host's own names apart from ours.
#pragma once

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"

#if defined(_WIN32)
#define GLIMRA_DRIVER_API __declspec(dllexport)
#else
#define GLIMRA_DRIVER_API __attribute__((visibility("default")))
#endif

extern "C" {

// The interface level (7 or 6) and address width (32 or 64) the library's
// entry points serve.
GLIMRA_DRIVER_API int glimra_kernel_level();
GLIMRA_DRIVER_API unsigned glimra_kernel_address_bits();

// Moves *db into a fresh session (see glimra_host::open_session) and returns
// the session, which lives as long as the library.
GLIMRA_DRIVER_API glimra_host::Session* glimra_kernel_open_session(glimra_host::Database* db);

}  // extern "C"

// The driver's functions as glimra-host finds them in a loaded library.
using glimra_kernel_level_fn = int (*)();
using glimra_kernel_address_bits_fn = unsigned (*)();
using glimra_kernel_open_session_fn = glimra_host::Session* (*)(glimra_host::Database* db);
