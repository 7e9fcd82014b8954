#include "host/files/file_replace.h"

#include "host/files/output_target.h"
#include "host/files/path_parts.h"
#include "host/files/removal_on_signal.h"
#include "host/files/sigpipe_block.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

namespace glimra_host {

namespace {

mode_t mode_for(const std::string& target) {
  struct stat info;
  if (stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

bool write_all(int fd, std::string_view piece) {
  while (!piece.empty()) {
    ssize_t written = ::write(fd, piece.data(), piece.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    piece.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

using Producer = std::function<bool(const TextSink& sink, bool terminal, std::string& reason)>;

// Where the file is to be synced, the system is asked to start writing each
// 16 MiB as soon as it is written, so that the sync at the end waits for the
// last piece rather than for the whole of a large file.
constexpr off_t early_write_bytes = off_t{16} << 20;

// Runs produce with a sink that writes to fd; a failed write is its reason.
bool produce_into(int fd, const Producer& produce, std::string& reason, bool synced = false) {
  int write_error = 0;
  off_t written = 0;
  off_t started = 0;  // written up to here: asked to go to disk
  TextSink sink = [&](std::string_view piece) {
    if (write_all(fd, piece)) {
      written += static_cast<off_t>(piece.size());
#if defined(__linux__)
      if (synced && written - started >= early_write_bytes) {
        sync_file_range(fd, started, written - started, SYNC_FILE_RANGE_WRITE);
        started = written;
      }
#else
      (void)synced;
      (void)started;
#endif
      return true;
    }
    write_error = errno;
    return false;
  };
  bool ok = produce(sink, isatty(fd) == 1, reason);
  if (!ok && write_error != 0) reason = std::strerror(write_error);
  return ok;
}

}  // namespace

bool can_replace_file(const std::string& path, std::string& reason) {
  OutputPlan plan = plan_output(path);
  reason = plan.reason;
  return plan.way != OutputWay::Refuse;
}

namespace {

bool write_through(const OutputPlan& plan, const Producer& produce, std::string& reason) {
  // What the output window printed comes first when both go to one terminal.
  std::fflush(stdout);
  std::cout.flush();
  SigpipeBlock block;
  int fd = open_write_through(plan);
  if (fd < 0) {
    reason = write_through_failure(plan, errno);
    return false;
  }
  bool ok = produce_into(fd, produce, reason);
  if (close(fd) != 0 && ok && errno != EINTR) {
    reason = std::strerror(errno);
    ok = false;
  }
  return ok;
}

}  // namespace

bool replace_file(const std::string& path,
                  const std::function<bool(const TextSink& sink, std::string& reason)>& produce,
                  std::string& reason, Durability durability) {
  return replace_file_for(
      path, [&](const TextSink& sink, bool, std::string& why) { return produce(sink, why); }, reason,
      durability);
}

bool replace_file_for(const std::string& path, const Producer& produce, std::string& reason,
                      Durability durability) {
  const bool synced = durability == Durability::Synced;
  OutputPlan plan = plan_output(path);
  if (plan.way == OutputWay::Refuse) {
    reason = plan.reason;
    return false;
  }
  if (plan.way == OutputWay::WriteThrough) return write_through(plan, produce, reason);
  const std::string& target = plan.target;
  std::string directory = directory_part(target);
  std::string temporary = directory + "/." + name_part(target) + ".tmp-XXXXXX";
  // Recorded while it exists, so that a signal that ends the host half-way
  // removes it.
  int slot = -1;
  int fd = make_recorded_file(temporary, slot);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  bool ok = produce_into(fd, produce, reason, synced);
  auto step = [&](bool done) {
    if (ok && !done) {
      reason = std::strerror(errno);
      ok = false;
    }
  };
  step(fchmod(fd, mode_for(target)) == 0);
  step(!synced || fsync(fd) == 0);
  step(close(fd) == 0);
  step(!ok || rename(temporary.c_str(), target.c_str()) == 0);
  if (!ok) {
    remove_recorded(slot);
    if (slot < 0) unlink(temporary.c_str());
    return false;
  }
  forget_recorded(slot);
  // The rename itself lasts only once the directory is on disk; a failure
  // here no longer puts the file at risk.
  int directory_fd = synced ? open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (directory_fd >= 0) {
    fsync(directory_fd);
    close(directory_fd);
  }
  return true;
}

}  // namespace glimra_host
