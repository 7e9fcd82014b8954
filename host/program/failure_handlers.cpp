#include "host/program/failure_handlers.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "host/files/removal_on_signal.h"

namespace glimra_host {

namespace {

char activity[1024] = "starting";

void append(char* buffer, std::size_t capacity, std::size_t& used, std::string_view text, bool escape) {
  static const char digits[] = "0123456789abcdef";
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    bool control = escape && (byte < 0x20 || byte == 0x7F);
    std::size_t needed = control ? 4 : 1;
    if (used + needed >= capacity) break;
    if (control) {
      buffer[used++] = '\\';
      buffer[used++] = 'x';
      buffer[used++] = digits[byte >> 4];
      buffer[used++] = digits[byte & 0xF];
    } else {
      buffer[used++] = c;
    }
  }
  buffer[used] = '\0';
}

// Writes "glimra-host: HEAD ACTIVITY[: DETAIL]\n" and ends the process. What
// the output window printed so far is flushed first, so it is not lost.
[[noreturn]] void give_up(std::string_view head, std::string_view detail) {
  std::fflush(stdout);
  char line[1400];
  std::size_t used = 0;
  append(line, sizeof line, used, "glimra-host: ", false);
  append(line, sizeof line, used, head, false);
  append(line, sizeof line, used, activity, false);
  if (!detail.empty()) {
    append(line, sizeof line, used, ": ", false);
    append(line, sizeof line, used, detail, true);
  }
  append(line, sizeof line, used, "\n", false);
  ssize_t ignored = ::write(STDERR_FILENO, line, used);
  (void)ignored;
  // _exit runs no exit handlers: a temporary file being written and the
  // --rules directory go now.
  remove_all_recorded();
  _exit(2);
}

void out_of_memory() {
  if (inside_plugin_operation) throw std::bad_alloc();
  give_up("out of memory while ", {});
}

#if !defined(_WIN32)
// Input files are mapped, not read: a page past the end of a file that
// shrank under the host raises SIGBUS when it is touched. The signal comes
// from the very read of the mapping, never from inside the C library's
// output functions, so flushing standard output here keeps what the plug-in
// printed so far.
void file_shrank(int) { give_up("an input file shrank while ", {}); }
#endif

void escaped_exception() {
  const char* what = "an unknown exception";
  if (std::exception_ptr escaped = std::current_exception()) {
    try {
      std::rethrow_exception(escaped);
    } catch (const std::bad_alloc&) {
      give_up("out of memory while ", {});
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
  }
  give_up("unexpected failure while ", what);
}

}  // namespace

void set_activity(std::string_view what, std::string_view name) {
  std::size_t used = 0;
  append(activity, sizeof activity, used, what, false);
  if (!name.empty()) {
    append(activity, sizeof activity, used, " ", false);
    append(activity, sizeof activity, used, name, true);
  }
}

void host_call_failed(int out_of_memory, const char* what) {
  if (out_of_memory) give_up("out of memory while ", {});
  give_up("unexpected failure while ", what != nullptr ? what : "an unknown exception");
}

void install_failure_handlers() {
  std::set_new_handler(out_of_memory);
  std::set_terminate(escaped_exception);
#if !defined(_WIN32)
  struct sigaction action {};
  action.sa_handler = file_shrank;
  sigemptyset(&action.sa_mask);
  sigaction(SIGBUS, &action, nullptr);
#endif
}

}  // namespace glimra_host
