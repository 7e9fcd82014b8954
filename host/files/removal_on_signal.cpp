#include "host/files/removal_on_signal.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <iterator>

#ifndef PATH_MAX
#define PATH_MAX 4096
#endif

namespace glimra_host {

namespace {

// A few at once: the rule directory and its copy, and the file being written.
struct Recorded {
  char path[PATH_MAX];
  volatile sig_atomic_t used;
  bool directory;
};
Recorded recorded[8];

void remove_path(Recorded& entry) {
  if (entry.directory) rmdir(entry.path);
  else unlink(entry.path);
}

}  // namespace

void remove_all_recorded() {
  for (bool directories : {false, true})
    for (auto& entry : recorded)
      if (entry.used && entry.directory == directories) {
        entry.used = 0;
        remove_path(entry);
      }
}

namespace {

#if defined(_WIN32)

struct SignalsHeld {
  SignalsHeld() {}
};

void install_handlers() {}

#else

// Signals that end the process by default. Crashes are among them, so that a
// plug-in that crashes leaves nothing behind either.
const int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                              SIGUSR2, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};
struct sigaction previous_actions[std::size(ending_signals)];

// Every signal held while a record changes, so that the handler never sees
// one half-made.
struct SignalsHeld {
  sigset_t before;
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
  }
  ~SignalsHeld() { sigprocmask(SIG_SETMASK, &before, nullptr); }
};

// Removes the files, then the folders that held them; then gives the signal
// to what handled it before: the default action ends the process as the
// signal would have, and a handler that was there (a sanitizer's, the
// host's own for SIGBUS) still runs.
void on_ending_signal(int signal_number, siginfo_t* info, void*) {
  int saved = errno;
  remove_all_recorded();
  for (std::size_t i = 0; i < std::size(ending_signals); ++i)
    if (ending_signals[i] == signal_number) sigaction(signal_number, &previous_actions[i], nullptr);
  // A fault the processor raised repeats by itself when the handler returns;
  // any other signal is sent again, and arrives once this handler returns.
  bool fault = (signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE ||
                signal_number == SIGILL) &&
               info != nullptr && info->si_code > 0;
  if (!fault) raise(signal_number);
  errno = saved;
}

void install_handlers() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  struct sigaction action {};
  action.sa_sigaction = on_ending_signal;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  for (int signal_number : ending_signals) sigaddset(&action.sa_mask, signal_number);
  for (std::size_t i = 0; i < std::size(ending_signals); ++i) {
    sigaction(ending_signals[i], nullptr, &previous_actions[i]);
    // A signal the caller ignores (nohup, a shell that ignores SIGPIPE) stays ignored.
    if (previous_actions[i].sa_handler == SIG_IGN) continue;
    sigaction(ending_signals[i], &action, nullptr);
  }
}

#endif

}  // namespace

int remove_on_signal(const std::string& path, bool directory) {
  if (path.size() >= PATH_MAX) return -1;
  SignalsHeld held;
  install_handlers();
  for (std::size_t slot = 0; slot < std::size(recorded); ++slot) {
    Recorded& entry = recorded[slot];
    if (entry.used) continue;
    std::memcpy(entry.path, path.c_str(), path.size() + 1);
    entry.directory = directory;
    entry.used = 1;
    return static_cast<int>(slot);
  }
  return -1;
}

int make_recorded_file(std::string& path_template, int& slot) {
  slot = -1;
  SignalsHeld held;
  int fd = mkostemp(path_template.data(), O_CLOEXEC);
  if (fd >= 0) slot = remove_on_signal(path_template);
  return fd;
}

int make_recorded_directory(std::string& path_template, int& slot) {
  slot = -1;
#if defined(_WIN32)
  (void)path_template;
  errno = ENOSYS;  // only --rules makes one, and the Windows host refuses it
  return -1;
#else
  SignalsHeld held;
  if (mkdtemp(path_template.data()) == nullptr) return -1;
  slot = remove_on_signal(path_template, true);
  return 0;
#endif
}

void remove_recorded(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= std::size(recorded)) return;
  SignalsHeld held;
  Recorded& entry = recorded[slot];
  if (!entry.used) return;
  entry.used = 0;
  remove_path(entry);
}

void forget_recorded(int slot) {
  if (slot < 0 || static_cast<std::size_t>(slot) >= std::size(recorded)) return;
  SignalsHeld held;
  recorded[slot].used = 0;
}

}  // namespace glimra_host
