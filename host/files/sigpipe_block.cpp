/*
 * Blocks SIGPIPE for the calling thread and, at the end, consumes one raised meanwhile, unless one
 * was already pending before.
 */
#include "host/files/sigpipe_block.h"

#include <time.h>

namespace glimra_host {

SigpipeBlock::SigpipeBlock() {
  sigemptyset(&pipe_only_);
  sigaddset(&pipe_only_, SIGPIPE);
  sigset_t pending;
  sigpending(&pending);
  was_pending_ = sigismember(&pending, SIGPIPE) == 1;
  pthread_sigmask(SIG_BLOCK, &pipe_only_, &previous_);
}

SigpipeBlock::~SigpipeBlock() {
  sigset_t pending;
  sigpending(&pending);
  if (!was_pending_ && sigismember(&pending, SIGPIPE) == 1) {
    timespec no_wait{0, 0};
    sigtimedwait(&pipe_only_, nullptr, &no_wait);
  }
  // Restored last: unblocking while the signal still waits would deliver it.
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

}  // namespace glimra_host
