// A small database for the view tests: two functions (one with a hostile
// name), items outside functions, several colours and texts holding markup,
// NUL, a terminal escape and invalid UTF-8.
#pragma once

#include "host/kernel/database.h"

namespace glimra_test {

// 32-bit; items in address order:
//   0 0x401000 push ebp         red     (stored 0x0000ff)   in "main"
//   1 0x401001 mov ebp, esp     none                        in "main"
//   2 0x401003 call <img ...>   green   (stored 0x00ff00)   in "main"
//   3 0x401008 ret              red     (stored 0x0000ff)   in "main"
//   4 0x401010 nop              blue    (stored 0xff0000)   in "<script>..."
//   5 0x401020 data A&B"\0\e[31m\xff  dark red (0x000080)   outside functions
//   6 0x401024 data dd 0        none                        outside functions
glimra_host::Database sample_database();

inline constexpr char hostile_function_name[] = "<script>document.title='pwned'</script>";
inline constexpr char hostile_operand[] = "<img src=x onerror=\"document.title='pwned'\">";

}  // namespace glimra_test
