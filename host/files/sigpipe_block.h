// Writing into a pipe or FIFO whose reader may leave: while a SigpipeBlock
// lives, such a write fails with EPIPE instead of ending the process by
// SIGPIPE, whatever the process's own disposition of the signal is.
#pragma once

#include <signal.h>

namespace glimra_host {

class SigpipeBlock {
 public:
  SigpipeBlock();
  // A SIGPIPE raised while the block lived is taken off the pending set
  // before the old signal mask comes back.
  ~SigpipeBlock();
  SigpipeBlock(const SigpipeBlock&) = delete;
  SigpipeBlock& operator=(const SigpipeBlock&) = delete;

 private:
  sigset_t pipe_only_;
  sigset_t previous_;
  bool was_pending_ = false;
};

}  // namespace glimra_host
