#include "host/program/shared_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <sys/stat.h>
#endif

namespace glimra_host {

#if defined(_WIN32)

namespace {

std::string last_error_text() {
  DWORD code = GetLastError();
  char* text = nullptr;
  DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string result =
      length > 0 && text != nullptr ? std::string(text, length) : "error " + std::to_string(code);
  if (text != nullptr) LocalFree(text);
  while (!result.empty() &&
         (result.back() == '\n' || result.back() == '\r' || result.back() == ' ' || result.back() == '.'))
    result.pop_back();
  return result;
}

}  // namespace

void* open_shared_library(const std::string& path, std::string& error) {
  bool bare = path.find_first_of("/\\") == std::string::npos;
  std::string open_path = bare ? ".\\" + path : path;
  // No message box when a needed library is missing: the error is ours to report.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  HMODULE module = LoadLibraryExA(open_path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (module == nullptr) error = last_error_text();
  SetErrorMode(previous);
  return reinterpret_cast<void*>(module);
}

void* shared_library_symbol(void* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void close_shared_library(void* library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

#else

void* open_shared_library(const std::string& path, std::string& error) {
  // dlopen searches the library path for a name without a slash; the host
  // means the file in the current directory.
  std::string open_path = path.find('/') == std::string::npos ? "./" + path : path;
  // A FIFO or a device would make the loader's read block or never end.
  struct stat info;
  if (stat(open_path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? "it is a directory" : "it is not a regular file";
    return nullptr;
  }
  dlerror();
  void* handle = dlopen(open_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    error = why != nullptr ? why : "unknown error";
  }
  return handle;
}

void* shared_library_symbol(void* library, const char* name) { return dlsym(library, name); }

void close_shared_library(void* library) {
  if (library != nullptr) dlclose(library);
}

#endif

}  // namespace glimra_host
