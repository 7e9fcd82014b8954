/*
 * Runs the host program as a child process and takes its port and token from the first line it
 * writes to standard error. That pipe is read into error_text_ piece by piece, while standard
 * output goes to a file read on demand. status_ stays negative until wait() has collected the
 * child, and signalling or waiting again depends on it.
 */
#include "tests/serve/served_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <regex>

#include "tests/support/run_host.h"

namespace glimra_test {

ServedHost::ServedHost(const std::vector<std::string>& args) {
  int error_pipe[2];
  // Close-on-exec keeps these ends out of hosts started later; the copy dup2 makes on descriptor 2
  // stays open.
  if (pipe2(error_pipe, O_CLOEXEC) != 0) return;
  const std::string out_path = dir_.file("stdout");
  pid_ = fork();
  if (pid_ == 0) {
    int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int in = open("/dev/null", O_RDONLY);
    dup2(in, 0);
    dup2(out, 1);
    dup2(error_pipe[1], 2);
    std::vector<std::string> all = {host_program()};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back("--serve");
    std::vector<char*> argv;
    for (std::string& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    _exit(127);
  }
  // With the parent's write end open, reading would never meet the end of the pipe.
  close(error_pipe[1]);
  error_fd_ = error_pipe[0];
  // The first line, within a generous time (a sanitizer build starts slowly).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (error_text_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd fd{error_fd_, POLLIN, 0};
    if (poll(&fd, 1, 200) <= 0) continue;
    // poll has just reported something, so false here means the child closed its end without
    // completing a line.
    if (!read_error(0)) break;
  }
  line_ = error_text_.substr(0, error_text_.find('\n'));
  std::smatch match;
  static const std::regex address(
      R"(^glimra-host: serving .* at http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{32})$)");
  // Without a full match port_ stays 0, which started() reports as failure.
  if (std::regex_match(line_, match, address)) {
    port_ = static_cast<std::uint16_t>(std::stoi(match[1]));
    token_ = match[2];
  }
}

ServedHost::~ServedHost() {
  // Once collected, the process number may belong to another process, so it is not signalled.
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (error_fd_ >= 0) close(error_fd_);
}

bool ServedHost::read_error(int timeout_ms) {
  pollfd fd{error_fd_, POLLIN, 0};
  if (poll(&fd, 1, timeout_ms) <= 0) return false;
  char buffer[512];
  const ssize_t n = read(error_fd_, buffer, sizeof buffer);
  if (n <= 0) return false;
  error_text_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

std::string ServedHost::error() {
  while (read_error(0)) {
  }
  return error_text_;
}

int ServedHost::end_with(int signal_number) {
  if (status_ < 0 && pid_ > 0) kill(pid_, signal_number);
  return wait();
}

int ServedHost::wait() {
  if (status_ >= 0 || pid_ <= 0) return status_;
  int raw = 0;
  waitpid(pid_, &raw, 0);
  // Exit status 2 gives 2; an end by SIGKILL (9) gives 137.
  status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
  // Takes in what the child wrote before it ended.
  error();
  return status_;
}

std::string ServedHost::output() const { return read_file(dir_.file("stdout")); }

}  // namespace glimra_test
