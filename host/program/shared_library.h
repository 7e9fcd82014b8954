// Loading a shared library and looking up a symbol in it, on POSIX systems
// (dlopen) and on Windows (LoadLibrary).
#pragma once

#include <string>

namespace glimra_host {

// Opens the library at path, binding all its symbols now. A path without a
// separator means the file in the current directory, never a search. On
// failure returns null with the system's reason in error.
void* open_shared_library(const std::string& path, std::string& error);

// The address of an exported symbol, or null.
void* shared_library_symbol(void* library, const char* name);

void close_shared_library(void* library);

// The platform's path separator.
#if defined(_WIN32)
constexpr char path_separator = '\\';
#else
constexpr char path_separator = '/';
#endif

}  // namespace glimra_host
