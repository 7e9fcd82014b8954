// A small 64-bit listing of two functions for the result-line tests: main
// (push, mov, xor of two registers, a call) and a function outside every
// table entry at 0x2000 (a call back into main, then a mov), so that hits
// fall in a named function and in no function.
#pragma once

namespace glimra_test {

inline constexpr const char* two_function_listing =
    "bits 64\n"
    "func 0x1000 0x1010 main\n"
    "code 0x1000 1 push rbp\n"
    "code 0x1001 3 mov rbp, rsp\n"
    "code 0x1004 2 xor eax, ebx\n"
    "code 0x1006 5 call 0x2000\n"
    "code 0x2000 5 call 0x1000\n"
    "code 0x2005 3 mov eax, ebx\n";

}  // namespace glimra_test
