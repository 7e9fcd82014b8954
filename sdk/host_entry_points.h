// The host's entry points: every call a plug-in makes into the host goes
// through one of these. A plug-in declares them for its own address width;
// the host defines them for both widths (the overloads are told apart by
// their address type).
#pragma once

#include <cstdarg>

#include "sdk/host_types.h"

extern "C++" {

// Width-independent calls and data.
std::int64_t callui(int request, ...);
const char* idadir(const char* subdir);
void qfree(void* buffer);
extern idainfo inf;
extern insn_t cmd;  // IDA 6 level: the last instruction decode_insn(ea) decoded

// IDA 7 level: remove colour tags from str into out.
ssize_t tag_remove(host_string* out, const char* str, int init_level);
// IDA 6 level: remove colour tags from instr into buf (bufsize 0: no limit).
int tag_remove(const char* instr, char* buf, int bufsize);

}  // extern "C++"

// The calls that take or return addresses, for one address type Ea.
#define GLIMRA_DECLARE_HOST_CALLS(Ea)                                       \
  Ea next_head(Ea ea, Ea maxea);                                            \
  Ea prev_head(Ea ea, Ea minea);                                            \
  flags_t get_flags_ex(Ea ea, int how);                                     \
  bgcolor_t get_item_color(Ea ea);                                          \
  void set_item_color(Ea ea, bgcolor_t colour);                             \
  bool del_item_color(Ea ea);                                               \
  func_record<Ea>* get_func(Ea ea);                                         \
  ssize_t print_insn_mnem(host_string* out, Ea ea);                         \
  char* ua_mnem(Ea ea, char* buf, std::size_t bufsize);                     \
  int decode_insn(insn_t* out, Ea ea);                                      \
  int decode_insn(Ea ea);                                                   \
  ssize_t print_operand(host_string* out, Ea ea, int n, int flags,          \
                        void* type);                                        \
  bool ua_outop2(Ea ea, char* buf, std::size_t bufsize, int n, int flags);
