// The host's entry points: every call a plug-in makes into the host goes
// through one of these. The host's kernel library exports them with C
// linkage, at one address width and one interface level per library; the
// includer names which with GLIMRA_EA64 (0: 32-bit addresses, 1: 64-bit)
// and GLIMRA_IDA_LEVEL (7 or 6), the definitions that also set the plug-in's
// libraries apart.
//
// Kernel libraries: IDA 7 level IDA.dll / IDA64.dll (Windows x86-64) and
// libida.so / libida64.so (Linux); IDA 6 level IDA.WLL / IDA64.WLL (Windows
// x86, a 32-bit process also for 64-bit addresses) and libida.so /
// libida64.so kept in a folder of their own.
//
// Binary conventions that cross the seam:
// - Calls with a fixed argument list use GLIMRA_KERNEL_CALL: __stdcall in
//   the 32-bit Windows kernels (IDA.WLL, IDA64.WLL), as the host's own
//   32-bit kernel has it, and the platform's C convention everywhere else.
//   The 32-bit kernels export them under plain names (next_head, not
//   next_head@16); the import library the plug-ins link against maps the
//   decorated names the compiler emits onto those. callui takes a variable
//   argument list and so uses the C convention everywhere; the data (inf,
//   cmd) has no convention.
// - The message request (ui_request::msg) passes (const char* format,
//   va_list args): the list travels through callui's "..." as the platform
//   passes a va_list argument (the list itself where va_list is a pointer, a
//   pointer to its record where va_list is an array, as on x86-64 Linux). The
//   kernel formats it as C99's vsnprintf on every platform.
// - The records (host_string, insn_t, idainfo, func_record) are the
//   project's own layout, declared in sdk/host_types.h. A binding to another
//   host would have to translate them; that is the one part of this seam the
//   project chose without a model.
#pragma once

#include <cstdarg>
#include <cstdint>

#include "sdk/address_type.h"
#include "sdk/host_types.h"

#if !defined(GLIMRA_IDA_LEVEL)
#error "GLIMRA_IDA_LEVEL must name the interface level"
#endif

// What the kernel library exports and a plug-in imports.
#if defined(_WIN32)
#if defined(GLIMRA_KERNEL_BUILD)
#define GLIMRA_KERNEL_API __declspec(dllexport)
#else
#define GLIMRA_KERNEL_API __declspec(dllimport)
#endif
#if defined(_WIN64)
#define GLIMRA_KERNEL_CALL
#else
#define GLIMRA_KERNEL_CALL __stdcall
#endif
#else
#define GLIMRA_KERNEL_API __attribute__((visibility("default")))
#define GLIMRA_KERNEL_CALL
#endif

using func_t = func_record<ea_t>;

extern "C" {

GLIMRA_KERNEL_API std::int64_t callui(int request, ...);
GLIMRA_KERNEL_API extern idainfo inf;

GLIMRA_KERNEL_API const char* GLIMRA_KERNEL_CALL idadir(const char* subdir);
GLIMRA_KERNEL_API func_t* GLIMRA_KERNEL_CALL get_func(ea_t ea);
GLIMRA_KERNEL_API ea_t GLIMRA_KERNEL_CALL next_head(ea_t ea, ea_t maxea);
GLIMRA_KERNEL_API ea_t GLIMRA_KERNEL_CALL prev_head(ea_t ea, ea_t minea);
GLIMRA_KERNEL_API flags_t GLIMRA_KERNEL_CALL get_flags_ex(ea_t ea, int how);
GLIMRA_KERNEL_API bgcolor_t GLIMRA_KERNEL_CALL get_item_color(ea_t ea);
GLIMRA_KERNEL_API void GLIMRA_KERNEL_CALL set_item_color(ea_t ea, bgcolor_t colour);
GLIMRA_KERNEL_API bool GLIMRA_KERNEL_CALL del_item_color(ea_t ea);

#if GLIMRA_IDA_LEVEL == 7
// The mnemonic or operand n into a host text, which the plug-in frees with
// qfree; tag_remove removes colour tags from str into out (str may be
// out->body).
GLIMRA_KERNEL_API ssize_t GLIMRA_KERNEL_CALL print_insn_mnem(host_string* out, ea_t ea);
GLIMRA_KERNEL_API ssize_t GLIMRA_KERNEL_CALL print_operand(host_string* out, ea_t ea, int n, int flags,
                                                           void* type);
GLIMRA_KERNEL_API ssize_t GLIMRA_KERNEL_CALL tag_remove(host_string* out, const char* str, int init_level);
GLIMRA_KERNEL_API int GLIMRA_KERNEL_CALL decode_insn(insn_t* out, ea_t ea);
GLIMRA_KERNEL_API void GLIMRA_KERNEL_CALL qfree(void* buffer);
#else
// The last instruction decode_insn(ea) decoded.
GLIMRA_KERNEL_API extern insn_t cmd;
GLIMRA_KERNEL_API char* GLIMRA_KERNEL_CALL ua_mnem(ea_t ea, char* buf, std::size_t bufsize);
GLIMRA_KERNEL_API bool GLIMRA_KERNEL_CALL ua_outop2(ea_t ea, char* buf, std::size_t bufsize, int n,
                                                    int flags);
// Removes colour tags from instr into buf (bufsize 0: no limit; buf may be
// instr).
GLIMRA_KERNEL_API int GLIMRA_KERNEL_CALL tag_remove(const char* instr, char* buf, int bufsize);
GLIMRA_KERNEL_API int GLIMRA_KERNEL_CALL decode_insn(ea_t ea);
#endif

}  // extern "C"
