#include "host/scan/worker_pool.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <spawn.h>
#if defined(__linux__)
#include <sys/prctl.h>
#endif
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace glimra_host::scan {

namespace {

constexpr std::size_t error_text_limit = 64 * 1024;

struct RunningWorker {
  std::size_t task = 0;
  pid_t pid = -1;
  int out_fd = -1;
  int err_fd = -1;
  WorkerResult result;
};

// False with error set, and cause the system's error number, when the
// worker cannot be started.
bool start_worker(std::size_t task, const std::vector<std::string>& args, RunningWorker& worker,
                  std::string& error, int& cause) {
  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    cause = errno;
    error = std::string("cannot start a worker: ") + std::strerror(cause);
    return false;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    cause = errno;
    error = std::string("cannot start a worker: ") + std::strerror(cause);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);

  std::vector<char*> argv;
  std::string name = "glimra-host";
  argv.push_back(name.data());
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    cause = spawned;
    error = std::string("cannot start a worker: ") + std::strerror(spawned);
    return false;
  }
  worker.task = task;
  worker.pid = pid;
  worker.out_fd = out_pipe[0];
  worker.err_fd = err_pipe[0];
  worker.result = WorkerResult{};
  return true;
}

// Reads what is there; closes the descriptor at its end.
void drain(int& fd, std::string& sink, bool keep_tail) {
  char buffer[65536];
  ssize_t n = read(fd, buffer, sizeof buffer);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0) {
    close(fd);
    fd = -1;
    return;
  }
  sink.append(buffer, static_cast<std::size_t>(n));
  if (keep_tail && sink.size() > error_text_limit) sink.erase(0, sink.size() - error_text_limit);
}

void finish(RunningWorker& worker) {
  int status = 0;
  while (waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) worker.result.exit_status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) worker.result.signal = WTERMSIG(status);
}

}  // namespace

unsigned available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<unsigned>(CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

unsigned workers_within_descriptors(unsigned jobs, std::size_t& allowed_files) {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return jobs;
  // Open now: this process's descriptors, less the one that lists them.
  std::size_t open_now = 16;
  if (DIR* dir = opendir("/proc/self/fd")) {
    open_now = 0;
    while (dirent* entry = readdir(dir))
      if (entry->d_name[0] != '.') ++open_now;
    closedir(dir);
    if (open_now > 0) --open_now;
  }
  // Each running worker holds two pipe ends here; starting one takes two
  // more for a moment; a few stay free for the results file and its folder.
  const std::size_t needed = open_now + 2 + 8 + 2 * std::size_t{jobs};
  // The soft limit may be raised up to the hard one by any process: only
  // as far as the workers need.
  if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < needed && limit.rlim_cur < limit.rlim_max) {
    rlimit raised{limit.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(needed)
                                                  : std::min<rlim_t>(limit.rlim_max, needed),
                  limit.rlim_max};
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= needed) return jobs;
  allowed_files = static_cast<std::size_t>(limit.rlim_cur);
  const std::size_t spare = needed - 2 * std::size_t{jobs};
  const std::size_t room = allowed_files > spare ? allowed_files - spare : 0;
  return static_cast<unsigned>(std::clamp<std::size_t>(room / 2, 1, jobs));
}

void end_with_parent() {
  const char* parent = std::getenv(parent_variable);
  if (parent == nullptr) return;  // not started by a scan
#if defined(__linux__)
  prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  // The parent may have ended before the request was made: this process
  // then belongs to another.
  if (std::to_string(getppid()) != parent) _exit(2);
}

bool run_workers(std::size_t tasks, unsigned jobs,
                 const std::function<std::vector<std::string>(std::size_t)>& arguments,
                 const std::function<void(std::size_t, WorkerResult&&)>& done, std::string& error) {
  if (jobs == 0) jobs = 1;
  setenv(parent_variable, std::to_string(getpid()).c_str(), 1);
  std::vector<RunningWorker> running;
  std::size_t next = 0;
  bool failed = false;
  while (next < tasks || !running.empty()) {
    while (!failed && next < tasks && running.size() < jobs) {
      RunningWorker worker;
      int cause = 0;
      if (!start_worker(next, arguments(next), worker, error, cause)) {
        // Out of descriptors or processes for now: go on with the workers
        // that run, and start the rest as they end.
        bool for_now = cause == EMFILE || cause == ENFILE || cause == EAGAIN || cause == ENOMEM;
        if (for_now && !running.empty()) {
          jobs = static_cast<unsigned>(running.size());
          error.clear();
          break;
        }
        failed = true;  // let the running ones end, then report
        break;
      }
      running.push_back(std::move(worker));
      ++next;
    }
    if (failed && running.empty()) return false;
    if (running.empty()) break;

    std::vector<pollfd> fds;
    for (const auto& worker : running) {
      fds.push_back({worker.out_fd, POLLIN, 0});
      fds.push_back({worker.err_fd, POLLIN, 0});
    }
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot wait for the workers: ") + std::strerror(errno);
      return false;
    }
    for (std::size_t k = 0; k < running.size(); ++k) {
      RunningWorker& worker = running[k];
      if (worker.out_fd >= 0 && fds[2 * k].revents != 0) drain(worker.out_fd, worker.result.out, false);
      if (worker.err_fd >= 0 && fds[2 * k + 1].revents != 0) drain(worker.err_fd, worker.result.err, true);
    }
    for (std::size_t k = running.size(); k-- > 0;) {
      RunningWorker& worker = running[k];
      if (worker.out_fd >= 0 || worker.err_fd >= 0) continue;
      finish(worker);
      done(worker.task, std::move(worker.result));
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  return !failed;
}

}  // namespace glimra_host::scan
