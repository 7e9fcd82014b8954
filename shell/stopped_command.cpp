#include "shell/stopped_command.h"

#include <cstring>
#include <exception>
#include <new>

#include "shell/banner.h"
#include "shell/host_binding/host_calls.h"

namespace glimra {
namespace {

// Copies at most stopped_reason_limit bytes of text into reason; a cut never
// splits a UTF-8 sequence.
void cut_reason(const char* text, char (&reason)[stopped_reason_limit + 1]) {
  std::size_t length = text == nullptr ? 0 : strnlen(text, stopped_reason_limit + 1);
  if (length > stopped_reason_limit) {
    length = stopped_reason_limit;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  }
  if (length > 0) std::memcpy(reason, text, length);
  reason[length] = '\0';
}

// The run code is printed as the run operation received it, in the
// conversion of its type.
void print_stopped(RunCode code, const char* reason) {
#if GLIMRA_IDA_LEVEL == 7
  const unsigned long long shown = code;
  if (reason == nullptr) host_message("+ %s - run code %llu stopped.\n\n", product_name, shown);
  else host_message("+ %s - run code %llu stopped: %s.\n\n", product_name, shown, reason);
#else
  if (reason == nullptr) host_message("+ %s - run code %d stopped.\n\n", product_name, code);
  else host_message("+ %s - run code %d stopped: %s.\n\n", product_name, code, reason);
#endif
}

}  // namespace

void report_stopped_command(RunCode code) noexcept {
  char reason[stopped_reason_limit + 1];
  const char* shown = nullptr;
  try {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      shown = "out of memory";
    } catch (const std::exception& e) {
      cut_reason(e.what(), reason);
      shown = reason;
    } catch (...) {
    }
    print_stopped(code, shown);
  } catch (...) {
    // The host's message call failed too: there is no one left to tell.
  }
}

}  // namespace glimra
