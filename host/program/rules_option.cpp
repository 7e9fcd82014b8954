#include "host/program/rules_option.h"

#ifdef _WIN32

namespace glimra_host {

// The private directory and its removal on signals are built on POSIX calls;
// the Windows host refuses the option with a clear message instead.
bool make_private_rules_directory(const std::string&, std::string&, std::string& error) {
  error = "--rules is not available in the Windows host; use --plugins-dir";
  return false;
}

bool refresh_private_rules(const std::string&, std::string& error) {
  error = "--rules is not available in the Windows host";
  return false;
}

void remove_private_rules_directory() {}

}  // namespace glimra_host

#else

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "host/files/removal_on_signal.h"
#include "host/program/database_input.h"

namespace glimra_host {

namespace {

// The directory and its copy, recorded for removal when a signal ends the
// process; -1 while there is none.
int directory_slot = -1;
int copy_slot = -1;
std::string private_directory;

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

// Copies the rule file into the already made directory; error names what
// failed. A pipe or a device is read as DATABASE is, up to the stream limit,
// so that an endless one cannot fill the temporary directory's disk.
bool copy_rule_file(const std::string& rule_file, const std::string& copy, std::string& error) {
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
  int out = open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    error = copy + ": cannot make the copy of the rule file: " + std::strerror(errno);
    close(in);
    return false;
  }
  bool write_failed = false;
  std::string reason;
  bool ok = read_input(
      in, S_ISREG(status.st_mode),
      [&](std::string_view piece, std::string& why) {
        if (write_all(out, piece.data(), piece.size())) return true;
        write_failed = true;
        why = std::strerror(errno);
        return false;
      },
      reason);
  if (!ok && write_failed) {
    error = copy + ": cannot write the copy of the rule file: " + reason;
  } else if (!ok) {
    constexpr std::string_view verb = "cannot read: ";
    if (reason.compare(0, verb.size(), verb) == 0) reason.erase(0, verb.size());
    error = rule_file + ": cannot read the rule file: " + reason;
  }
  close(in);
  if (close(out) != 0 && ok) {
    error = copy + ": cannot write the copy of the rule file: " + std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

bool make_private_rules_directory(const std::string& rule_file, std::string& directory, std::string& error) {
  if (directory_slot >= 0) {
    error = "--rules: a private plug-in directory is already in use";
    return false;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string base = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  std::string pattern = base + "/glimra-rules-XXXXXX";
  // Room for the pattern, "/Glimra.kvt" and the final NUL.
  if (pattern.size() + 12 > PATH_MAX) {
    error = "--rules: the temporary directory's path " + base + " is too long";
    return false;
  }
  static bool at_exit = false;
  if (!at_exit) {
    at_exit = true;
    std::atexit(remove_private_rules_directory);
  }

  std::string made = pattern;
  if (make_recorded_directory(made, directory_slot) != 0) {
    error = pattern + ": --rules: cannot make a private plug-in directory: " + std::strerror(errno);
    return false;
  }
  copy_slot = remove_on_signal(made + "/Glimra.kvt");

  if (!copy_rule_file(rule_file, made + "/Glimra.kvt", error)) {
    remove_private_rules_directory();
    return false;
  }
  directory = made;
  private_directory = made;
  return true;
}

bool refresh_private_rules(const std::string& rule_file, std::string& error) {
  if (directory_slot < 0) {
    error = "--rules: no private plug-in directory to refresh";
    return false;
  }
  const std::string copy = private_directory + "/Glimra.kvt";
  const std::string fresh = copy + ".new";
  unlink(fresh.c_str());
  const int fresh_slot = remove_on_signal(fresh);
  bool ok = copy_rule_file(rule_file, fresh, error);
  if (ok && rename(fresh.c_str(), copy.c_str()) != 0) {
    error = copy + ": cannot replace the copy of the rule file: " + std::strerror(errno);
    ok = false;
  }
  if (ok) forget_recorded(fresh_slot);
  else remove_recorded(fresh_slot);
  return ok;
}

void remove_private_rules_directory() {
  remove_recorded(copy_slot);
  remove_recorded(directory_slot);
  copy_slot = -1;
  directory_slot = -1;
  private_directory.clear();
}

}  // namespace glimra_host

#endif  // _WIN32
