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
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "host/files/sigpipe_block.h"
#include "host/program/host_problem.h"
#include "host/scan/spare_cores.h"
#include "host/scan/worker_frames.h"

extern char** environ;

namespace glimra_host::scan {

namespace {

constexpr std::size_t error_text_limit = 64 * 1024;
constexpr std::size_t no_file = static_cast<std::size_t>(-1);

using Clock = std::chrono::steady_clock;

struct Worker {
  pid_t pid = -1;
  int in_fd = -1;
  int out_fd = -1;
  int err_fd = -1;
  std::size_t file = no_file;    // the file it serves now
  std::size_t queued = no_file;  // the file asked for after it, waiting in its input
  Clock::time_point deadline{};
  bool timed_out = false;
  // Its reply: the header's bytes until the line feed, then the payload.
  std::string header;
  bool header_done = false;
  FrameStatus status = FrameStatus::Result;
  std::size_t remaining = 0;
  std::optional<Take> take;  // what the scan said once the header came
  std::string payload;       // a held result or a failure's reason
  std::string err;           // the last 64 KiB of its standard error
};

bool in_pieces(const std::optional<Take>& take) { return take == Take::Stream || take == Take::Spill; }

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// False with error set, and cause the system's error number, when the
// worker cannot be started.
bool start_worker(const PoolSettings& settings, Worker& worker, std::string& error, int& cause) {
  int in_pipe[2];
  int out_pipe[2];
  int err_pipe[2];
  auto fail = [&](int number) {
    cause = number;
    error = std::string("cannot start a worker: ") + std::strerror(cause);
    return false;
  };
  if (pipe2(in_pipe, O_CLOEXEC) != 0) return fail(errno);
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    int number = errno;
    close(in_pipe[0]);
    close(in_pipe[1]);
    return fail(number);
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    int number = errno;
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1]}) close(fd);
    return fail(number);
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_pipe[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  if (settings.spare_cores_fd >= 0)
    posix_spawn_file_actions_adddup2(&actions, settings.spare_cores_fd, spare_cores_descriptor);

  std::vector<char*> argv;
  std::string name = "glimra-host";
  argv.push_back(name.data());
  for (const auto& arg : settings.worker_arguments) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawned != 0) {
    close(in_pipe[1]);
    close(out_pipe[0]);
    close(err_pipe[0]);
    return fail(spawned);
  }
#if defined(__linux__)
  // The worker has only just started: its address space is the program and
  // its libraries, well under any limit the option takes.
  if (settings.max_memory) {
    rlimit limit{static_cast<rlim_t>(*settings.max_memory), static_cast<rlim_t>(*settings.max_memory)};
    prlimit(pid, RLIMIT_AS, &limit, nullptr);
  }
#endif
  worker = Worker{};
  worker.pid = pid;
  worker.in_fd = in_pipe[1];
  worker.out_fd = out_pipe[0];
  worker.err_fd = err_pipe[0];
  return true;
}

// Makes file the one the worker serves now.
void begin_file(Worker& worker, std::size_t file, unsigned timeout_seconds) {
  add_spare_cores(-1);
  worker.file = file;
  worker.header.clear();
  worker.header_done = false;
  worker.take.reset();
  worker.payload.clear();
  worker.err.clear();
  worker.deadline =
      timeout_seconds == 0 ? Clock::time_point::max() : Clock::now() + std::chrono::seconds(timeout_seconds);
}

// Hands the worker its next file, to serve now or (queued) after the one it
// serves; false when it has gone (its end is then seen on its pipes).
bool give_file(Worker& worker, std::size_t file, const std::string& path, unsigned timeout_seconds,
               bool queued = false) {
  if (queued) worker.queued = file;
  else begin_file(worker, file, timeout_seconds);
  return write_all(worker.in_fd, request_frame(path));
}

int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Why a worker that ended while it held a file gave no result.
FileFailure failure_of(const std::string& path, const Worker& worker, int status, unsigned timeout_seconds) {
  FileFailure failure;
  if (worker.timed_out) {
    failure.outcome = Outcome::Timeout;
    failure.reason = path + ": no result within " + std::to_string(timeout_seconds) + " s (--timeout)";
    return failure;
  }
  if (WIFSIGNALED(status)) {
    failure.outcome = Outcome::Crashed;
    failure.signal = WTERMSIG(status);
    failure.reason = path + ": the worker ended on signal " + std::to_string(failure.signal) + " (" +
                     strsignal(failure.signal) + ")";
    return failure;
  }
  std::string_view err = worker.err;
  while (!err.empty() && err.back() == '\n') err.remove_suffix(1);
  std::size_t line_start = err.rfind('\n');
  std::string_view last = line_start == std::string_view::npos ? err : err.substr(line_start + 1);
  constexpr std::string_view prefix = "glimra-host: ";
  if (last.substr(0, prefix.size()) == prefix) {
    // The worker's line names the step ("out of memory while running run
    // code 3"); the file is added when the line does not name it already.
    std::string reason(last.substr(prefix.size()));
    if (reason.find(shown_in_line(path)) == std::string::npos) reason = path + ": " + reason;
    if (reason.find("out of memory") != std::string::npos) failure.outcome = Outcome::OutOfMemory;
    failure.reason = std::move(reason);
    return failure;
  }
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  failure.reason = code == 0 ? path + ": the worker gave no result"
                             : path + ": the worker ended with status " + std::to_string(code);
  return failure;
}

// The reason a worker gave for a file it could not scan, naming the file.
FileFailure reported_failure(const std::string& path, std::string reason) {
  if (reason.find(shown_in_line(path)) == std::string::npos) reason = path + ": " + reason;
  return FileFailure{Outcome::Failed, std::move(reason), 0};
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
  // Each running worker holds three pipe ends here; starting one takes
  // three more for a moment; a few stay free for the results file and its
  // folder.
  const std::size_t needed = open_now + 3 + 8 + 3 * std::size_t{jobs};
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
  const std::size_t spare = needed - 3 * std::size_t{jobs};
  const std::size_t room = allowed_files > spare ? allowed_files - spare : 0;
  return static_cast<unsigned>(std::clamp<std::size_t>(room / 3, 1, jobs));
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

bool serve_files(std::size_t files, const PoolSettings& settings, const PoolCalls& calls,
                 std::string& error) {
  unsigned jobs = std::max(1u, settings.jobs);
  setenv(parent_variable, std::to_string(getpid()).c_str(), 1);
  PoolSettings shared = settings;
  shared.spare_cores_fd = make_spare_cores(available_processors());
  if (shared.spare_cores_fd >= 0)
    setenv(spare_cores_variable, std::to_string(spare_cores_descriptor).c_str(), 1);
  else unsetenv(spare_cores_variable);
  const std::uint64_t share = settings.total_bytes / std::max(1u, available_processors());
  if (share > 0) setenv(core_share_variable, std::to_string(share).c_str(), 1);
  else unsetenv(core_share_variable);
  // A worker that has gone makes its request fail with EPIPE, not end the scan.
  SigpipeBlock sigpipe_block;
  std::vector<Worker> workers;
  std::size_t next = 0;
  // Files given back by a worker that ended before it began them: served
  // before the next ones.
  std::vector<std::size_t> returned;
  auto has_files = [&]() { return next < files || !returned.empty(); };
  auto take_file = [&]() {
    if (returned.empty()) return next++;
    std::size_t file = returned.back();
    returned.pop_back();
    return file;
  };
  bool failed = false;  // a problem of the host: let the workers end, then report
  std::string write_error;

  auto end_worker = [&](std::size_t k) {
    Worker& worker = workers[k];
    close_fd(worker.in_fd);
    close_fd(worker.out_fd);
    close_fd(worker.err_fd);
    if (worker.file != no_file) {
      kill(worker.pid, SIGKILL);
      add_spare_cores(1);
    }
    int status = wait_for(worker.pid);
    if (worker.queued != no_file) returned.push_back(worker.queued);
    if (worker.file != no_file && !failed) {
      // Cut off in the middle of a streamed result: what went out cannot be
      // taken back.
      if (worker.take == Take::Stream && worker.remaining > 0) {
        failed = true;
        error = calls.path(worker.file) + ": the worker ended in the middle of its result";
      } else {
        calls.failure(worker.file,
                      failure_of(calls.path(worker.file), worker, status, settings.timeout_seconds));
      }
    }
    workers.erase(workers.begin() + static_cast<std::ptrdiff_t>(k));
  };
  // The reply is complete: the file is done and the worker free, or on to
  // the file queued behind it.
  auto reply_done = [&](Worker& worker) {
    std::size_t file = worker.file;
    worker.file = no_file;
    add_spare_cores(1);
    FrameStatus status = worker.status;
    std::optional<Take> take = worker.take;
    std::string payload = std::move(worker.payload);
    if (worker.queued != no_file) {
      begin_file(worker, worker.queued, settings.timeout_seconds);
      worker.queued = no_file;
    }
    if (status == FrameStatus::Failed) {
      calls.failure(file, reported_failure(calls.path(file), std::move(payload)));
    } else if (in_pieces(take)) {
      if (!calls.result(file, std::string_view())) failed = true;
    } else {
      calls.held(file, std::move(payload));
    }
  };

  while (!failed && (has_files() || !workers.empty())) {
    // Idle workers take the next files; more start while there are files.
    for (auto& worker : workers) {
      if (worker.file == no_file && has_files() && worker.in_fd >= 0) {
        std::size_t file = take_file();
        if (!give_file(worker, file, calls.path(file), settings.timeout_seconds)) close_fd(worker.in_fd);
      }
    }
    while (has_files() && workers.size() < jobs) {
      Worker worker;
      int cause = 0;
      if (!start_worker(shared, worker, error, cause)) {
        // Out of descriptors or processes for now: go on with the workers
        // that run.
        bool for_now = cause == EMFILE || cause == ENFILE || cause == EAGAIN || cause == ENOMEM;
        if (for_now && !workers.empty()) {
          jobs = static_cast<unsigned>(workers.size());
          error.clear();
          break;
        }
        failed = true;
        break;
      }
      workers.push_back(std::move(worker));
      std::size_t file = take_file();
      if (!give_file(workers.back(), file, calls.path(file), settings.timeout_seconds))
        close_fd(workers.back().in_fd);
    }
    if (failed) break;
    // Once every worker has a file, a worker on a small file is asked for
    // the next one too, so that it starts on it as soon as it has answered
    // rather than after the scan has read its answer and replied.
    if (calls.may_queue_behind && workers.size() >= jobs) {
      for (auto& worker : workers) {
        if (!has_files()) break;
        if (worker.file == no_file || worker.queued != no_file || worker.in_fd < 0 ||
            !calls.may_queue_behind(worker.file))
          continue;
        std::size_t file = take_file();
        if (!give_file(worker, file, calls.path(file), settings.timeout_seconds, true))
          close_fd(worker.in_fd);
      }
    }
    // Workers with nothing more to do are told so: they end at the end of
    // their input.
    if (!has_files())
      for (auto& worker : workers)
        if (worker.file == no_file) close_fd(worker.in_fd);

    // A worker whose result waits for room is asked again now.
    for (auto& worker : workers) {
      if (worker.file == no_file || !worker.header_done || worker.take != Take::Wait) continue;
      worker.take = calls.take(worker.file, worker.payload.size() + worker.remaining);
      if (in_pieces(worker.take) && !worker.payload.empty()) {
        if (!calls.result(worker.file, worker.payload)) failed = true;
        worker.payload = std::string();
      }
      if (worker.take != Take::Wait && worker.remaining == 0) reply_done(worker);
    }
    if (failed) break;

    std::vector<pollfd> fds;
    Clock::time_point soonest = Clock::time_point::max();
    for (const auto& worker : workers) {
      bool waiting = worker.take == Take::Wait;
      fds.push_back({waiting ? -1 : worker.out_fd, POLLIN, 0});
      fds.push_back({worker.err_fd, POLLIN, 0});
      if (worker.file != no_file && !worker.header_done) soonest = std::min(soonest, worker.deadline);
    }
    int wait_ms = -1;
    if (soonest != Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(soonest - Clock::now()).count();
      wait_ms = static_cast<int>(std::clamp<long long>(left + 1, 0, 60 * 60 * 1000));
    }
    if (poll(fds.data(), fds.size(), wait_ms) < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot wait for the workers: ") + std::strerror(errno);
      failed = true;
      break;
    }
    const Clock::time_point now = Clock::now();
    for (std::size_t k = 0; k < workers.size() && !failed; ++k) {
      Worker& worker = workers[k];
      if (worker.err_fd >= 0 && fds[2 * k + 1].revents != 0) {
        char buffer[16384];
        ssize_t n = read(worker.err_fd, buffer, sizeof buffer);
        if (n > 0) {
          worker.err.append(buffer, static_cast<std::size_t>(n));
          if (worker.err.size() > error_text_limit) worker.err.erase(0, worker.err.size() - error_text_limit);
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
          close_fd(worker.err_fd);
        }
      }
      if (worker.out_fd < 0 || fds[2 * k].revents == 0) continue;
      char buffer[65536];
      std::size_t want = sizeof buffer;
      if (worker.header_done) want = std::min(want, worker.remaining);
      ssize_t n = read(worker.out_fd, buffer, want);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        close_fd(worker.out_fd);
        continue;
      }
      if (worker.file == no_file) continue;  // nothing was asked: ignored
      std::string_view bytes(buffer, static_cast<std::size_t>(n));
      while (!bytes.empty() && !failed) {
        if (!worker.header_done) {
          std::size_t end = bytes.find('\n');
          worker.header.append(bytes.substr(0, end));
          bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
          if (worker.header.size() > 20) {
            kill(worker.pid, SIGKILL);  // not a worker's reply: the file fails
            close_fd(worker.out_fd);
            break;
          }
          if (end == std::string_view::npos) break;
          std::size_t size = 0;
          char letter = worker.header.empty() ? '\0' : worker.header[0];
          if ((letter != 'R' && letter != 'F') || !parse_frame_length(worker.header.substr(1), size)) {
            kill(worker.pid, SIGKILL);
            close_fd(worker.out_fd);
            break;
          }
          worker.header_done = true;
          worker.status = static_cast<FrameStatus>(letter);
          worker.remaining = size;
          worker.take = worker.status == FrameStatus::Failed ? Take::Hold : calls.take(worker.file, size);
          if (worker.take == Take::Hold) worker.payload.reserve(size);
        } else {
          std::string_view piece = bytes.substr(0, worker.remaining);
          worker.remaining -= piece.size();
          bytes.remove_prefix(piece.size());
          if (in_pieces(worker.take)) {
            if (!calls.result(worker.file, piece)) failed = true;
          } else {
            worker.payload.append(piece);
          }
        }
        // Wait: the rest stays in the pipe until there is room.
        if (worker.header_done && worker.take == Take::Wait) break;
        if (worker.header_done && worker.remaining == 0) {
          reply_done(worker);
          // What follows is the reply for the file queued behind it.
          if (worker.file == no_file) break;
        }
      }
      // A Wait result keeps what was read past its header.
      if (worker.header_done && worker.take == Take::Wait && !bytes.empty()) {
        worker.payload.append(bytes);
        worker.remaining -= std::min(worker.remaining, bytes.size());
      }
    }
    if (failed) break;
    for (std::size_t k = workers.size(); k-- > 0;) {
      Worker& worker = workers[k];
      if (worker.file != no_file && !worker.header_done && now >= worker.deadline && !worker.timed_out) {
        worker.timed_out = true;
        kill(worker.pid, SIGKILL);
      }
      if (worker.out_fd < 0) end_worker(k);
    }
  }
  for (std::size_t k = workers.size(); k-- > 0;) {
    if (workers[k].file != no_file) kill(workers[k].pid, SIGKILL);
    workers[k].file = no_file;
    end_worker(k);
  }
  if (shared.spare_cores_fd >= 0) close(shared.spare_cores_fd);
  if (!write_error.empty() && error.empty()) error = write_error;
  return !failed;
}

}  // namespace glimra_host::scan
