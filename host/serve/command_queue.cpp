/*
 * Passes jobs from request threads to the one that calls next(), through a deque guarded by a
 * mutex. Each job carries the promise behind the future its poster holds, and once closed_ is set
 * a post is answered with 503 instead of being queued.
 */
#include "host/serve/command_queue.h"

#include <utility>

namespace glimra_host {

namespace {

JobAnswer quitting() { return JobAnswer{503, "{\"error\":\"the host is quitting\"}"}; }

}  // namespace

std::future<JobAnswer> CommandQueue::post(Job job) {
  // Taken first, because the promise leaves with the job when it moves into the queue.
  std::future<JobAnswer> answer = job.answer.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!closed_) {
      jobs_.push_back(std::move(job));
      ready_.notify_one();
      return answer;
    }
  }
  job.answer.set_value(quitting());
  return answer;
}

Job CommandQueue::next() {
  std::unique_lock<std::mutex> lock(mutex_);
  // close() wakes nobody here: on an empty queue this goes on waiting, so the consumer must stop
  // calling next() once the queue is closed.
  ready_.wait(lock, [&] { return !jobs_.empty(); });
  Job job = std::move(jobs_.front());
  jobs_.pop_front();
  return job;
}

void CommandQueue::close() {
  // Swapped out under the lock and answered after it, so that woken posters do not meet a held
  // mutex.
  std::deque<Job> refused;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    refused.swap(jobs_);
  }
  for (Job& job : refused) job.answer.set_value(quitting());
}

}  // namespace glimra_host
