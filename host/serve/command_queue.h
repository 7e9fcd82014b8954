// The jobs the page asks of the plug-in's thread, one at a time and in the
// order they came: run a run code with a cursor and a selection, save, quit.
// A request thread posts a job and waits for its answer; the plug-in's
// thread takes the jobs one by one.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"  // SelectedRange

namespace glimra_host {

struct JobAnswer {
  int status = 200;  // an HTTP status: 200 done, else why not
  std::string text;  // a JSON body
};

struct Job {
  enum class Kind { Run, Save, Quit } kind = Kind::Run;
  std::uint64_t code = 0;  // Run: the run code
  std::uint64_t cursor = 0;
  std::optional<SelectedRange> selection;
  std::promise<JobAnswer> answer;
};

class CommandQueue {
 public:
  // Queues the job and gives the future of its answer; after close() (the
  // host is quitting) the job is refused at once.
  std::future<JobAnswer> post(Job job);
  // Waits for the next job.
  Job next();
  // Refuses every job from now on, and those still queued.
  void close();

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Job> jobs_;
  bool closed_ = false;
};

}  // namespace glimra_host
