#include "host/files/output_target.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/files/path_parts.h"

namespace glimra_host {

namespace {

// Names of this process's own descriptors: written where they point, never
// replaced by a renamed file (standard output redirected to a file would
// otherwise lose what the output window printed).
bool names_a_descriptor(const std::string& path) {
  return path == "/dev/stdout" || path == "/dev/stderr" || path.rfind("/dev/fd/", 0) == 0 ||
         path.rfind("/proc/self/fd/", 0) == 0;
}

OutputPlan refuse(std::string reason) {
  OutputPlan plan;
  plan.reason = std::move(reason);
  return plan;
}

OutputPlan through(const std::string& path, bool fifo) {
  OutputPlan plan;
  plan.way = OutputWay::WriteThrough;
  plan.target = path;
  plan.fifo = fifo;
  return plan;
}

// A new file: its directory must exist.
OutputPlan replace_new(const std::string& target) {
  struct stat info;
  std::string directory = directory_part(target);
  if (stat(directory.c_str(), &info) != 0) return refuse(std::strerror(errno));
  if (!S_ISDIR(info.st_mode)) return refuse(std::strerror(ENOTDIR));
  OutputPlan plan;
  plan.way = OutputWay::Replace;
  plan.target = target;
  return plan;
}

}  // namespace

OutputPlan plan_output(const std::string& path) {
  if (path.empty()) return refuse(std::strerror(ENOENT));
  struct stat info;
  if (names_a_descriptor(path))
    return through(path, stat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
  if (stat(path.c_str(), &info) != 0) {
    int error = errno;
    struct stat link;
    if (error == ENOENT && lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
      return refuse("it is a symbolic link to a file that does not exist");
    if (error == ENOENT) return replace_new(path);
    return refuse(std::strerror(error));
  }
  if (S_ISDIR(info.st_mode)) {
    OutputPlan plan = refuse(std::strerror(EISDIR));
    plan.directory = true;
    return plan;
  }
  if (S_ISCHR(info.st_mode)) return through(path, false);
  if (S_ISFIFO(info.st_mode)) return through(path, true);
  if (S_ISBLK(info.st_mode)) return refuse("it is a block device, which is never written to");
  if (S_ISSOCK(info.st_mode)) return refuse("it is a socket, which cannot be written to");
  if (!S_ISREG(info.st_mode)) return refuse("it is not a regular file");
  // A symbolic link keeps pointing where it did: the file it names is replaced.
  std::string target = path;
  if (char* resolved = realpath(path.c_str(), nullptr)) {
    target = resolved;
    std::free(resolved);
  }
  return replace_new(target);
}

int open_write_through(const OutputPlan& plan) {
  // O_APPEND: a descriptor name that leads to a regular file (standard output
  // redirected to a file) must not overwrite what is already there.
  int flags = O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC;
  if (!plan.fifo) return open(plan.target.c_str(), flags);
  using Clock = std::chrono::steady_clock;
  const auto give_up = Clock::now() + std::chrono::seconds(2);
  for (;;) {
    int fd = open(plan.target.c_str(), flags | O_NONBLOCK);
    if (fd >= 0) {
#if !defined(_WIN32)
      // Written as a blocking descriptor: a slow reader slows the writer.
      int status = fcntl(fd, F_GETFL);
      if (status == -1 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
      }
#endif
      return fd;
    }
    if (errno != ENXIO || Clock::now() >= give_up) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string write_through_failure(const OutputPlan& plan, int error) {
  if (plan.fifo && error == ENXIO) return "no process opened the FIFO for reading";
  return std::strerror(error);
}

}  // namespace glimra_host
