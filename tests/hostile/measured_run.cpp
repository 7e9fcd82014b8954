/*
 * Forks, points the child's standard streams at /dev/null and two scratch files, and execs the
 * program; the parent waits with wait4, which yields the exit status and resource usage together,
 * then reads the files back.
 */
#include "tests/hostile/measured_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace glimra_test {

MeasuredRun run_measured(const std::string& program, const std::vector<std::string>& args,
                         const std::string& scratch_dir, void (*setup)()) {
  // The names are fixed, so runs that overlap in time need separate scratch directories.
  const std::string out_path = scratch_dir + "/child.out";
  const std::string err_path = scratch_dir + "/child.err";
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // _exit skips the exit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    if (in < 0 || out < 0 || err < 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // Comes after the opens above, so limits set here cannot make them fail; resource limits
    // survive execv.
    if (setup) setup();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("wait4 failed");
  }
  MeasuredRun run;
  // A child killed by SIGKILL (9) gives 137.
  if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
  else if (WIFSIGNALED(status)) run.status = 128 + WTERMSIG(status);
  run.out = read_file(out_path);
  run.err = read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  run.peak_rss = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // ru_maxrss is in KiB
  return run;
}

MeasuredRun run_host_measured(const std::vector<std::string>& args, const std::string& scratch_dir,
                              void (*setup)()) {
  return run_measured(GLIMRA_HOST_PATH, args, scratch_dir, setup);
}

}  // namespace glimra_test
