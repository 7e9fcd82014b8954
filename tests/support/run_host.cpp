#include "tests/support/run_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace glimra_test {

HostResult run_program(const std::string& program, const std::vector<std::string>& args, void (*setup)()) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int null_in = open("/dev/null", O_RDONLY);
    dup2(null_in, 0);
    dup2(out_pipe[1], 1);
    dup2(err_pipe[1], 2);
    close(out_pipe[0]);
    close(err_pipe[0]);
    if (setup) setup();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  close(out_pipe[1]);
  close(err_pipe[1]);
  HostResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) result.status = 128 + WTERMSIG(status);
  return result;
}

namespace {

bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

// GLIMRA_TEST_HOST names another build's glimra-host to run in place of this
// build's (its plug-ins lie in plugins/ beside it), and GLIMRA_TEST_RUNNER a
// program that runs it, such as wine or qemu-i386-static: so the end-to-end
// tests check the Windows and the 32-bit builds with the same expectations.
std::string host_program() {
  std::string host = environment("GLIMRA_TEST_HOST");
  return host.empty() ? GLIMRA_HOST_PATH : host;
}

HostResult run_host(const std::vector<std::string>& args) {
  std::string runner = environment("GLIMRA_TEST_RUNNER");
  if (runner.empty()) return run_program(host_program(), args);
  std::vector<std::string> with_host = args;
  with_host.insert(with_host.begin(), host_program());
  HostResult result = run_program(runner, with_host);
  // Now and then wine fails on its own: it does not start a program at all
  // (status 1 and not a byte on either stream), or its Linux loader stops on
  // one of its own checks as wine ends (status 127 and ld.so's
  // "Inconsistency detected" line). glimra-host never ends a run either way
  // (a run ends with 0 or 2 and says why), so those answers are the
  // runner's, and the program is started once more.
  const bool not_started = result.status == 1 && result.out.empty() && result.err.empty();
  const bool loader_stopped =
      result.status == 127 && result.err.find("Inconsistency detected by ld.so") != std::string::npos;
  if (not_started || loader_stopped) result = run_program(runner, with_host);
  return result;
}

const std::vector<std::string>& plugin_names() {
  static const std::vector<std::string> names =
      ends_with(host_program(), ".exe")
          ? std::vector<std::string>{"Glimra.dll", "Glimra64.dll"}
          : std::vector<std::string>{"Glimra.so", "Glimra64.so", "Glimra.plx", "Glimra.plx64"};
  return names;
}

std::string plugin_path(const std::string& name) {
  std::string host = environment("GLIMRA_TEST_HOST");
  if (host.empty()) return std::string(GLIMRA_PLUGIN_DIR) + "/" + name;
  return host.substr(0, host.find_last_of('/') + 1) + "plugins/" + name;
}

bool plugin_is_64(const std::string& name) {
  return ends_with(name, "64.so") || ends_with(name, ".plx64") || ends_with(name, "64.dll") ||
         ends_with(name, ".p64");
}

bool plugin_is_ida7(const std::string& name) { return ends_with(name, ".so") || ends_with(name, ".dll"); }

}  // namespace glimra_test

namespace glimra_test {

std::string kernel_path(const std::string& plugin_name) {
  return std::string(GLIMRA_KERNEL_DIR) + (plugin_is_ida7(plugin_name) ? "/ida7" : "/ida6") +
         (plugin_is_64(plugin_name) ? "/libida64.so" : "/libida.so");
}

}  // namespace glimra_test
