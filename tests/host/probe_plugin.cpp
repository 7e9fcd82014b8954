// A small plug-in for the host's tests: it prints what the host's calls
// answer, so that a test can check the seam end to end at each address width
// (GLIMRA_EA64) and interface level (GLIMRA_IDA_LEVEL). PROBE_SYMBOL exports the
// descriptor under another name than PLUGIN; PROBE_VERSION overrides its
// interface version.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <fstream>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/host_entry_points.h"
#include "sdk/plugin_descriptor.h"

namespace {

constexpr ea_t bad_address = static_cast<ea_t>(~static_cast<ea_t>(0));
constexpr bool ida7 = GLIMRA_IDA_LEVEL == 7;

void say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void say(const char* format, ...) {
  va_list args;
  va_start(args, format);
  callui(ui_request::msg, format, args);
  va_end(args);
}

unsigned long long wide(ea_t ea) { return ea; }

#if GLIMRA_IDA_LEVEL == 7
std::string mnemonic(ea_t ea) {
  host_string text{};
  std::string result = print_insn_mnem(&text, ea) < 0 ? "-" : text.body;
  qfree(text.body);
  return result;
}

std::string operand(ea_t ea, int n) {
  host_string text{};
  std::string result = "-";
  if (print_operand(&text, ea, n, 0, nullptr) >= 0 && tag_remove(&text, text.body, 0) >= 0)
    result = text.body;
  qfree(text.body);
  return result;
}

const insn_t* decoded(ea_t ea) {
  static insn_t insn;
  insn = insn_t{};
  return decode_insn(&insn, ea) == 0 ? nullptr : &insn;
}
#else
std::string mnemonic(ea_t ea) {
  char buffer[32] = {};
  return ua_mnem(ea, buffer, sizeof buffer) == nullptr ? "-" : buffer;
}

std::string operand(ea_t ea, int n) {
  char buffer[1024] = {};
  if (!ua_outop2(ea, buffer, sizeof buffer - 1, n, 0)) return "-";
  tag_remove(buffer, buffer, 0);
  return buffer;
}

const insn_t* decoded(ea_t ea) { return decode_insn(ea) == 0 ? nullptr : &cmd; }
#endif

int operand_count(ea_t ea) {
  const insn_t* insn = decoded(ea);
  if (insn == nullptr) return -1;
  int count = 0;
  while (count < UA_MAXOP && insn->ops[count].type != 0) ++count;
  return count;
}

void report_cursor_and_selection() {
  // A guard after the address shows that the host writes the plug-in's width.
  struct {
    ea_t value;
    std::uint32_t guard;
  } cursor{0, 0xC0FFEEu};
  callui(ida7 ? ui_request::ida7::screen_ea : ui_request::ida6::screen_ea, &cursor.value);
  say("cursor %#llx guard %#x\n", wide(cursor.value), cursor.guard);
  ea_t start = 0;
  ea_t end = 0;
  std::int64_t selected = ida7 ? callui(ui_request::ida7::read_selection, nullptr, &start, &end)
                               : callui(ui_request::ida6::read_selection, &start, &end);
  say("selection %d %#llx %#llx\n", static_cast<int>(selected & 0xFF), wide(start), wide(end));
}

void report_items() {
  say("inf %#llx %#llx\n", static_cast<unsigned long long>(inf.min_ea),
      static_cast<unsigned long long>(inf.max_ea));
  say("plugins %s\n", idadir("plugins"));
  const ea_t low = static_cast<ea_t>(inf.min_ea);
  const ea_t end = static_cast<ea_t>(inf.max_ea);
  ea_t ea = (get_flags_ex(low, ida7 ? 1 : 0) & FF_DATA) != 0 ? low : next_head(low, end);
  for (; ea != bad_address; ea = next_head(ea, end)) {
    say("item %#llx flags %#x mnem [%s] ops %d", wide(ea), get_flags_ex(ea, ida7 ? 1 : 0),
        mnemonic(ea).c_str(), operand_count(ea));
    for (int n = 0; n < operand_count(ea); ++n) say(" [%s]", operand(ea, n).c_str());
    say(" colour %#x", get_item_color(ea));
    if (func_record<ea_t>* function = get_func(ea))
      say(" func %#llx-%#llx", wide(function->start_ea), wide(function->end_ea));
    say("\n");
  }
  say("end %#llx\n", wide(next_head(end, bad_address)));
}

// Written as run code 4 grows, so that its allocations cannot be left out.
volatile std::size_t megabytes_held = 0;

int probe_init() {
  say("probe start\n");
  return PLUGIN_OK;
}

void probe_term() { say("probe stop\n"); }

// A real fault, not one that the undefined-behaviour checks of a sanitizer
// build turn into an exit of their own.
__attribute__((no_sanitize("undefined"))) void crash() {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

// The plug-in directory's rule file: the modes of the directory and of the
// file, and the file's text.
void report_rule_file() {
  const std::string dir = idadir("plugins");
  const std::string path = dir + "/Glimra.kvt";
  struct stat dir_status {};
  struct stat file_status {};
  if (stat(dir.c_str(), &dir_status) != 0 || stat(path.c_str(), &file_status) != 0) {
    say("rules missing\n");
    return;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  say("rules dir %o file %o [%s]\n", static_cast<unsigned>(dir_status.st_mode & 07777),
      static_cast<unsigned>(file_status.st_mode & 07777), text.str().c_str());
}

// Holds memory until an allocation fails, keeps it, and asks the host to
// print a line of 64 MB: the host's own allocation then fails inside its
// message call, which must end the host rather than throw to the caller.
void starve_the_message_call() {
  std::vector<std::string> held;
  try {
    for (;;) {
      held.emplace_back(std::size_t{1} << 20, 'm');
      megabytes_held = held.size();
    }
  } catch (const std::bad_alloc&) {
  }
  try {
    say("%*s\n", 64 << 20, "");
  } catch (...) {
    // A host call's failure must never unwind into the plug-in.
    held.clear();
    say("the host's failure reached the plug-in\n");
  }
  say("the message call returned\n");
}

// Run codes: 0 reports, 1 colours the item at the cursor, 2 removes its
// colour, 3 prints a long line and formats, 4 holds ever more memory until
// an allocation fails (and lets the failure escape), 44 holds it and then
// starves the host's message call, 45 throws an exception that is no
// std::bad_alloc out of the run, 40 reports the rule file, 41 prints 200 kB, 42 writes
// through a null pointer, 43 empties the file PROBE_TRUNCATE names and then
// reports, 44 waits until a signal ends the process, 1000 + N raises signal
// N; any other only says its code.
void probe_run(unsigned long long code) {
  ea_t cursor = 0;
  callui(ida7 ? ui_request::ida7::screen_ea : ui_request::ida6::screen_ea, &cursor);
  switch (code) {
    case 0:
      report_cursor_and_selection();
      report_items();
      break;
    case 1: set_item_color(cursor, 0x123456); break;
    case 2: del_item_color(cursor); break;
    case 3: say("%s|%#08x|%#llx|%5.2f\n", std::string(3000, 'w').c_str(), 0u, 0x1234ull, 2.5); break;
    case 4: {
      std::vector<std::string> held;
      for (;;) {
        held.emplace_back(std::size_t{1} << 20, 'm');
        megabytes_held = held.size();
      }
    }
    case 44: starve_the_message_call(); break;
    case 45: throw std::runtime_error("the probe gives up");
    case 40: report_rule_file(); break;
    case 41:
      for (int i = 0; i < 200; ++i) say("%s\n", std::string(999, 'p').c_str());
      break;
    case 42: crash(); break;
    case 43:
      if (const char* path = getenv("PROBE_TRUNCATE"); path != nullptr && truncate(path, 0) != 0)
        say("cannot truncate %s\n", path);
      report_items();
      break;
    case 46:
      for (;;) pause();
    default:
      if (code >= 1000 && code < 1000 + 65) raise(static_cast<int>(code - 1000));
      break;
  }
}

#if GLIMRA_IDA_LEVEL == 7
bool run7(std::size_t code) {
  say("run %zu\n", code);
  probe_run(code);
  return true;
}
#else
void run6(int code) {
  say("run %d\n", code);
  probe_run(static_cast<unsigned>(code));
}
#endif

}  // namespace

#ifndef PROBE_VERSION
#define PROBE_VERSION (GLIMRA_IDA_LEVEL == 7 ? IDP_INTERFACE_VERSION_7 : IDP_INTERFACE_VERSION_6)
#endif

#ifndef PROBE_SYMBOL
#define PROBE_SYMBOL PLUGIN
#endif

// The run operation's member differs by level, so the initialiser is laid out by hand.
// clang-format off
GLIMRA_PLUGIN_EXPORT plugin_t PROBE_SYMBOL = {PROBE_VERSION, 0, probe_init, probe_term,
#if GLIMRA_IDA_LEVEL == 7
                                              {.run7 = run7},
#else
                                              {.run6 = run6},
#endif
                                              "Probe", "", "Probe", ""};
// clang-format on
