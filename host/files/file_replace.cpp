#include "host/files/file_replace.h"

#include "host/files/output_target.h"
#include "host/files/path_parts.h"
#include "host/files/removal_on_signal.h"
#include "host/files/sigpipe_block.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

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
bool produce_into(int fd, const Producer& produce, std::string& reason) {
  int write_error = 0;
  TextSink sink = [&](std::string_view piece) {
    if (write_all(fd, piece)) return true;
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

namespace {

// What identifies one version of the old target while it is compared: a
// write into it changes its size or modification time. (Not its change
// time: that also moves when another file is renamed over it, which leaves
// its bytes as they were.)
bool same_version(const struct stat& a, const struct stat& b) {
  const bool same_file = a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size;
#if defined(_WIN32)
  return same_file && a.st_mtime == b.st_mtime;
#else
  return same_file && a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
#endif
}

// The writing of a target that is replaced: into a temporary file beside
// it, or, while an unchanged target is to be kept and every byte so far
// equals the target's, into nothing. A temporary file still there when the
// object goes is removed.
class Replacement {
 public:
  Replacement(const std::string& target, bool synced)
      : target_(target), directory_(directory_part(target)), synced_(synced) {}
  ~Replacement() {
    if (old_fd_ >= 0) close(old_fd_);
    if (fd_ >= 0) close(fd_);
    if (!temporary_.empty()) {
      remove_recorded(slot_);
      if (slot_ < 0) unlink(temporary_.c_str());
    }
  }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // Opens the target to compare the content with; false when it cannot be
  // read as a regular file (it is then written anew).
  bool compare_with_target() {
    old_fd_ = open(target_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (old_fd_ < 0) return false;
    if (fstat(old_fd_, &old_info_) != 0 || !S_ISREG(old_info_.st_mode)) {
      close(old_fd_);
      old_fd_ = -1;
      return false;
    }
    buffer_.resize(compare_bytes);
    return true;
  }

  // Makes the temporary file and copies into it the first `prefix` bytes of
  // the target, which equal the content's.
  bool start(std::uint64_t prefix) {
    // Recorded while it exists, so that a signal that ends the host
    // half-way removes it.
    temporary_ = directory_ + "/." + name_part(target_) + ".tmp-XXXXXX";
    fd_ = make_recorded_file(temporary_, slot_);
    if (fd_ < 0) {
      temporary_.clear();
      return fail(errno);
    }
    if (prefix == 0) return true;
    for (std::uint64_t at = 0; at < prefix;) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), prefix - at));
      ssize_t n = pread(old_fd_, buffer_.data(), want, static_cast<off_t>(at));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(errno);
      if (n == 0) return changed();
      if (!write(std::string_view(buffer_.data(), static_cast<std::size_t>(n)))) return false;
      at += static_cast<std::uint64_t>(n);
    }
    // What was compared is what was copied only while the target is the
    // version it was.
    struct stat now;
    if (fstat(old_fd_, &now) != 0 || !same_version(now, old_info_)) return changed();
    return true;
  }

  // The sink: false with failure() set when writing fails.
  bool put(std::string_view piece) {
    if (!failure_.empty()) return false;
    if (fd_ >= 0) return write(piece);
    if (matches(piece)) {
      equal_ += piece.size();
      return true;
    }
    return start(equal_) && write(piece);
  }

  // Once the content is whole: the target holds it, kept or renamed into
  // place; false with failure() set.
  bool finish() {
    if (fd_ < 0) {
      // The content was compared with one version of the old file: what it
      // holds is known only while that version is there.
      char extra = 0;
      const bool ends = used_ == have_ && read_some(&extra, 1) == 0;
      struct stat now, named;
      if (fstat(old_fd_, &now) != 0 || !same_version(now, old_info_)) return changed();
      // Kept when it ends where the content does and is still the file the
      // path names; else the content, all of it equal to the old file's
      // first bytes, is copied from it.
      if (ends && stat(target_.c_str(), &named) == 0 && named.st_dev == now.st_dev &&
          named.st_ino == now.st_ino)
        return keep();
      if (!start(equal_)) return false;
    }
    return install();
  }

  const std::string& failure() const { return failure_; }

 private:
  // The old file is read in pieces small enough to stay in the processor's
  // cache until they are compared: with 1 MiB pieces the comparison took
  // about twice as long.
  static constexpr std::size_t compare_bytes = std::size_t{64} << 10;

  bool fail(int error) {
    if (failure_.empty()) failure_ = std::strerror(error);
    return false;
  }
  bool changed() {
    if (failure_.empty()) failure_ = "the file changed while the new content was compared with it";
    return false;
  }

  ssize_t read_some(char* into, std::size_t size) {
    for (;;) {
      ssize_t n = read(old_fd_, into, size);
      if (n >= 0 || errno != EINTR) return n;
    }
  }

  // Whether the next bytes of the old file are piece.
  bool matches(std::string_view piece) {
    while (!piece.empty()) {
      if (used_ == have_) {
        ssize_t n = read_some(buffer_.data(), buffer_.size());
        if (n <= 0) return false;
        have_ = static_cast<std::size_t>(n);
        used_ = 0;
      }
      const std::size_t k = std::min(piece.size(), have_ - used_);
      if (std::memcmp(piece.data(), buffer_.data() + used_, k) != 0) return false;
      used_ += k;
      piece.remove_prefix(k);
    }
    return true;
  }

  // Into the temporary file, asking for early writing (early_write_bytes).
  bool write(std::string_view piece) {
    if (!write_all(fd_, piece)) return fail(errno);
    written_ += static_cast<off_t>(piece.size());
#if defined(__linux__)
    if (synced_ && written_ - started_ >= early_write_bytes) {
      sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
      started_ = written_;
    }
#endif
    return true;
  }

  // A kept file is synced as a new one would be (Windows syncs only a file
  // open for writing: there it is left as it is).
  bool keep() {
#if !defined(_WIN32)
    if (synced_ && fsync(old_fd_) != 0) return fail(errno);
#endif
    return true;
  }

  bool install() {
    auto step = [&](bool done) { return done || fail(errno); };
    if (!step(fchmod(fd_, mode_for(target_)) == 0) || !step(!synced_ || fsync(fd_) == 0)) return false;
    const int fd = fd_;
    fd_ = -1;
    // Closed before the rename: Windows renames over no file that is open.
    if (old_fd_ >= 0) {
      close(old_fd_);
      old_fd_ = -1;
    }
    if (!step(close(fd) == 0) || !step(rename(temporary_.c_str(), target_.c_str()) == 0)) return false;
    forget_recorded(slot_);
    temporary_.clear();
    // The rename itself lasts only once the directory is on disk; a failure
    // here no longer puts the file at risk.
    int directory_fd = synced_ ? open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    if (directory_fd >= 0) {
      fsync(directory_fd);
      close(directory_fd);
    }
    return true;
  }

  const std::string& target_;
  const std::string directory_;
  const bool synced_;
  std::string failure_;
  // The temporary file, once made.
  std::string temporary_;
  int slot_ = -1;
  int fd_ = -1;
  off_t written_ = 0;
  off_t started_ = 0;  // written up to here: asked to go to disk
  // The old target while it is compared: the version opened, the bytes of
  // it found equal to the content so far, and what was read of it.
  int old_fd_ = -1;
  struct stat old_info_ {};
  std::uint64_t equal_ = 0;
  std::vector<char> buffer_;
  std::size_t have_ = 0, used_ = 0;
};

}  // namespace

bool replace_file(const std::string& path,
                  const std::function<bool(const TextSink& sink, std::string& reason)>& produce,
                  std::string& reason, Durability durability, Unchanged unchanged) {
  return replace_file_for(
      path, [&](const TextSink& sink, bool, std::string& why) { return produce(sink, why); }, reason,
      durability, unchanged);
}

bool replace_file_for(const std::string& path, const Producer& produce, std::string& reason,
                      Durability durability, Unchanged unchanged) {
  OutputPlan plan = plan_output(path);
  if (plan.way == OutputWay::Refuse) {
    reason = plan.reason;
    return false;
  }
  if (plan.way == OutputWay::WriteThrough) return write_through(plan, produce, reason);
  Replacement replacement(plan.target, durability == Durability::Synced);
  const bool comparing = unchanged == Unchanged::Keep && replacement.compare_with_target();
  if (!comparing && !replacement.start(0)) {
    reason = replacement.failure();
    return false;
  }
  TextSink sink = [&](std::string_view piece) { return replacement.put(piece); };
  bool ok = produce(sink, false, reason);
  if (!ok) {
    if (!replacement.failure().empty()) reason = replacement.failure();
    return false;
  }
  if (!replacement.finish()) {
    reason = replacement.failure();
    return false;
  }
  return true;
}

}  // namespace glimra_host
