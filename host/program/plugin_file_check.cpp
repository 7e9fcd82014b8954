/*
 * Decides whether a path can be a library for this build by asking the file system first and the
 * file's own header second. The open stream goes to the header check for the platform, whose empty
 * answer means that nothing is wrong. Each refusal puts one line that starts with the path into
 * error; on success error is left untouched.
 */
#include "host/program/plugin_file_check.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "host/program/library_header.h"

namespace glimra_host {

namespace {

#if defined(_WIN32)
constexpr std::uint32_t this_machine = sizeof(void*) == 8 ? 0x8664 : 0x14c;  // AMD64, i386
#elif defined(__x86_64__)
constexpr std::uint32_t this_machine = 62;  // EM_X86_64
#elif defined(__i386__)
constexpr std::uint32_t this_machine = 3;  // EM_386
#elif defined(__aarch64__)
constexpr std::uint32_t this_machine = 183;  // EM_AARCH64
#elif defined(__arm__)
constexpr std::uint32_t this_machine = 40;  // EM_ARM
#else
constexpr std::uint32_t this_machine = 0;  // not checked
#endif

}  // namespace

bool check_plugin_file(const std::string& path, std::string& error) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) {
    error = path + ": cannot load the plug-in: " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    error = path + ": cannot load the plug-in: it is a directory";
    return false;
  }
  // Settled before fopen, because opening a named pipe for reading would wait for a writer. stat
  // follows symbolic links, so a link to a regular file passes.
  if (!S_ISREG(info.st_mode)) {
    error = path + ": cannot load the plug-in: it is not a regular file";
    return false;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    error = path + ": cannot load the plug-in: " + std::strerror(errno);
    return false;
  }
#if defined(_WIN32)
  const std::string problem = pe_library_problem(file, this_machine);
#else
  const std::string problem = elf_library_problem(file, this_machine, sizeof(void*) == 8);
#endif
  std::fclose(file);
  if (problem.empty()) return true;
  error = path + ": cannot load the plug-in: " + problem;
  return false;
}

}  // namespace glimra_host
