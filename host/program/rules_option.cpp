#include "host/program/rules_option.h"

#ifdef _WIN32

namespace glimra_host {

// The private directory and its removal on signals are built on POSIX calls;
// the Windows host refuses the option with a clear message instead.
bool make_private_rules_directory(const std::string&, std::string&, std::string& error) {
  error = "--rules is not available in the Windows host; use --plugins-dir";
  return false;
}

void remove_private_rules_directory() {}

}  // namespace glimra_host

#else

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace glimra_host {

namespace {

// Kept in fixed buffers so that a signal handler can remove them with
// unlink and rmdir alone, which are safe to call there.
char directory_path[PATH_MAX];
char copy_path[PATH_MAX];
volatile sig_atomic_t directory_made = 0;

// Signals that end the process by default. Crashes are among them, so that a
// plug-in that crashes leaves no folder behind either.
const int ending_signals[] = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE, SIGALRM, SIGUSR1,
                              SIGUSR2, SIGXCPU, SIGABRT, SIGSEGV, SIGBUS,  SIGFPE,  SIGILL};
struct sigaction previous_actions[std::size(ending_signals)];

void remove_now() {
  if (!directory_made) return;
  directory_made = 0;
  unlink(copy_path);
  rmdir(directory_path);
}

// Cleans up, then gives the signal to what handled it before: the default
// action ends the process as the signal would have, and a handler that was
// there (a sanitizer's) still reports.
void on_ending_signal(int signal_number, siginfo_t* info, void*) {
  int saved = errno;
  remove_now();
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
  std::atexit(remove_now);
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

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Copies the rule file into the already made directory; error names what failed.
bool copy_rule_file(const std::string& rule_file, std::string& error) {
  int in = open(rule_file.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = rule_file + ": cannot open the rule file: " + std::strerror(errno);
    return false;
  }
  struct stat status {};
  if (fstat(in, &status) == 0 && S_ISDIR(status.st_mode)) {
    close(in);
    error = rule_file + ": cannot read the rule file: it is a directory";
    return false;
  }
  int out = open(copy_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    error = std::string(copy_path) + ": cannot make the copy of the rule file: " + std::strerror(errno);
    close(in);
    return false;
  }
  char buffer[1 << 16];
  bool ok = true;
  for (;;) {
    ssize_t n = read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = rule_file + ": cannot read the rule file: " + std::strerror(errno);
      ok = false;
      break;
    }
    if (!write_all(out, buffer, static_cast<std::size_t>(n))) {
      error = std::string(copy_path) + ": cannot write the copy of the rule file: " + std::strerror(errno);
      ok = false;
      break;
    }
  }
  close(in);
  if (close(out) != 0 && ok) {
    error = std::string(copy_path) + ": cannot write the copy of the rule file: " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

bool make_private_rules_directory(const std::string& rule_file, std::string& directory, std::string& error) {
  if (directory_made) {
    error = "--rules: a private plug-in directory is already in use";
    return false;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/glimra-rules-XXXXXX";
  // Room for the pattern, "/Glimra.kvt" and the final NUL.
  if (pattern.size() + 12 > sizeof copy_path) {
    error = "--rules: the temporary directory's path " + base + " is too long";
    return false;
  }
  install_handlers();

  // Signals are held while the paths are set, so that the handler never
  // sees a directory that is made but not yet recorded.
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  std::memcpy(directory_path, pattern.c_str(), pattern.size() + 1);
  bool made = mkdtemp(directory_path) != nullptr;
  int saved = errno;
  if (made) {
    std::string copy = std::string(directory_path) + "/Glimra.kvt";
    std::memcpy(copy_path, copy.c_str(), copy.size() + 1);
    directory_made = 1;
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  if (!made) {
    error = pattern + ": --rules: cannot make a private plug-in directory: " + std::strerror(saved);
    return false;
  }

  if (!copy_rule_file(rule_file, error)) {
    remove_private_rules_directory();
    return false;
  }
  directory = directory_path;
  return true;
}

void remove_private_rules_directory() {
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  remove_now();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace glimra_host

#endif  // _WIN32
