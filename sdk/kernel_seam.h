// What crosses between glimra-host and a kernel library, beside the host's
// entry points that the plug-in calls (sdk/host_entry_points.h): the calls
// through which the program learns what the library serves and hands it the
// database that the plug-in reads. C linkage and C types only, so that the
// two sides agree on nothing but what this file declares; every name starts
// with glimra_kernel_ (or glimra_ for a type), which keeps our calls apart
// from the host's own names in the library's exports.
//
// The database travels as an opaque handle: the library takes over its
// storage when a session opens (nothing is copied, which matters for
// programs of tens of millions of items) and gives back a handle to the
// session's database, which the program reads (and saves) after the
// plug-in has run. What a handle points to is known to the program's and
// the library's code alone, never to this seam.
#pragma once

#include <stddef.h>
#include <stdint.h>

#if defined(GLIMRA_KERNEL_BUILD)
#if defined(_WIN32)
#define GLIMRA_SEAM_API __declspec(dllexport)
#else
#define GLIMRA_SEAM_API __attribute__((visibility("default")))
#endif
#else
#define GLIMRA_SEAM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

// A database: built by glimra-host's loaders, read by the library's session.
typedef struct glimra_database glimra_database;

// Bytes and their count; not NUL-terminated, and they may hold NUL bytes.
typedef struct glimra_text {
  const char* bytes;
  size_t size;
} glimra_text;

// Receives the bytes the plug-in prints to the output window, in order.
typedef struct glimra_output {
  void* context;
  void (*write)(void* context, const char* bytes, size_t size);
} glimra_output;

// Gives the operand texts of the code item of `size` bytes at `start`, for a
// database whose operands are decoded only when asked (a binary's): sets
// *texts to that many texts and returns their count. The texts stay valid
// until the next call with the same context.
typedef struct glimra_operand_source {
  void* context;
  size_t (*operands)(void* context, uint64_t start, uint64_t size, const glimra_text** texts);
} glimra_operand_source;

// How a session starts. Strings are NUL-terminated and are copied.
typedef struct glimra_session_setup {
  const char* plugins_dir;  // what idadir("plugins") answers
  const char* host_dir;     // what idadir of anything else is based on
  int has_cursor;           // 0: the cursor starts on the entry, else on the lowest address
  uint64_t cursor;
  int has_selection;  // 0: nothing is selected
  uint64_t selection_start;
  uint64_t selection_end;  // the first address after the range, as given
  // write == NULL: the text is kept in the session and never handed out.
  glimra_output output;
  // operands == NULL: the database's own stored operand texts are used.
  glimra_operand_source operands;
  // Called, and never returns, when a host call the plug-in made fails in the
  // host's own work (out_of_memory nonzero when memory ran out; what names
  // the failure): the host ends the process with its one line, so that
  // nothing unwinds into the plug-in. NULL: the library ends the process
  // itself.
  void (*host_call_failed)(int out_of_memory, const char* what);
} glimra_session_setup;

// The interface level (7 or 6) that the library's entry points serve.
GLIMRA_SEAM_API int glimra_kernel_level(void);

// The address width (32 or 64) that the library's entry points serve.
GLIMRA_SEAM_API unsigned glimra_kernel_address_bits(void);

// Ends the library's session, if one is open, and opens a fresh one on the
// database `db` names, set up as `setup` says (the library keeps no pointer
// into it): the session takes over the database's storage, leaving `db`
// empty, and answers the plug-in's calls from it. Returns the handle of the
// session's database, through which the program reads what the plug-in
// changed; it stays valid until the next call or until the library is
// unloaded. The output and operand callbacks are called only while the
// plug-in runs or the program reads that database, and the program keeps
// their contexts alive as long as the handle.
GLIMRA_SEAM_API glimra_database* glimra_kernel_open_session(glimra_database* db,
                                                            const glimra_session_setup* setup);

// Sets what the cursor and selection requests answer from now on, for a
// host that keeps the plug-in loaded and moves the cursor between commands
// (the interactive host). has_selection == 0: nothing is selected. Call it
// only while no plug-in operation runs.
GLIMRA_SEAM_API void glimra_kernel_set_view(uint64_t cursor, int has_selection, uint64_t selection_start,
                                            uint64_t selection_end);

// The calls as glimra-host finds them in a loaded library.
typedef int (*glimra_kernel_level_fn)(void);
typedef unsigned (*glimra_kernel_address_bits_fn)(void);
typedef glimra_database* (*glimra_kernel_open_session_fn)(glimra_database* db,
                                                          const glimra_session_setup* setup);
typedef void (*glimra_kernel_set_view_fn)(uint64_t cursor, int has_selection, uint64_t selection_start,
                                          uint64_t selection_end);

#ifdef __cplusplus
}  // extern "C"
#endif
