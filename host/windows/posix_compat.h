// Windows build of glimra-host: the few POSIX calls the host's file code
// uses, mapped onto the Windows C library. Included before every source of
// the Windows build (see scripts/build-windows.sh), so that the host's
// sources stay one version for both systems.
//
// - Files are opened as bytes: the flag the POSIX code passes for
//   close-on-exec, which Windows lacks, stands for binary mode here, and
//   temporary files are created in binary mode. No CR is added or removed and
//   0x1A is an ordinary byte.
// - There are no symbolic links, file modes, SIGPIPE or SIGXFSZ to care for.
// - rename replaces an existing target, as POSIX rename does.
#pragma once

#if defined(_WIN32)

#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>
#include <windows.h>

#ifdef __cplusplus
// Included before the macro below: <cstdio> undefines a rename macro.
#include <cstdio>
#include <cstdlib>
#endif

#ifndef O_CLOEXEC
#define O_CLOEXEC _O_BINARY
#endif
#ifndef O_DIRECTORY
#define O_DIRECTORY 0
#endif
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef S_ISSOCK
#define S_ISSOCK(mode) 0
#endif
#ifndef S_ISLNK
#define S_ISLNK(mode) 0
#endif
#ifndef SIGPIPE
#define SIGPIPE 13
#endif
#ifndef _SC_PAGESIZE
#define _SC_PAGESIZE 1
#endif

inline int lstat(const char* path, struct stat* info) { return stat(path, info); }

// Reads at an offset and leaves the file position where it was, as POSIX
// pread does.
inline ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
  const long long position = _lseeki64(fd, 0, SEEK_CUR);
  if (position < 0 || _lseeki64(fd, offset, SEEK_SET) < 0) return -1;
  const int n = _read(fd, buffer, static_cast<unsigned>(count));
  const int saved = errno;
  _lseeki64(fd, position, SEEK_SET);
  errno = saved;
  return n;
}

inline char* realpath(const char* path, char* resolved) {
  return _fullpath(resolved, path, resolved != nullptr ? _MAX_PATH : 0);
}

inline int fchmod(int, int) { return 0; }
inline int fsync(int fd) { return _commit(fd); }
inline long sysconf(int) { return 4096; }

inline int mkostemp(char* pattern, int) { return mkstemp(pattern); }

inline int glimra_compat_rename(const char* from, const char* to) {
  if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return 0;
  errno = GetLastError() == ERROR_ACCESS_DENIED ? EACCES : ENOENT;
  return -1;
}
#define rename glimra_compat_rename

using sigset_t = unsigned long;
#ifndef SIG_BLOCK
#define SIG_BLOCK 0
#define SIG_SETMASK 2
#endif
inline int sigemptyset(sigset_t* set) {
  *set = 0;
  return 0;
}
inline int sigaddset(sigset_t* set, int) { return 0 * static_cast<int>(*set); }
inline int sigpending(sigset_t* set) {
  *set = 0;
  return 0;
}
inline int sigismember(const sigset_t*, int) { return 0; }
#ifndef pthread_sigmask
inline int pthread_sigmask(int, const sigset_t*, sigset_t* old) {
  if (old != nullptr) *old = 0;
  return 0;
}
#endif
inline int sigtimedwait(const sigset_t*, void*, const struct timespec*) { return -1; }

#endif  // _WIN32
