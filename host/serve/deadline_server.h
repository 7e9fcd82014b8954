// httplib's server with a deadline for each request: a connection's
// requests are read one after another, each of them (its line, headers and
// body) within the deadline from its first byte, and between them the
// connection waits at most the keep-alive timeout. A request that is not
// whole by its deadline is refused with 408 and its connection closed, so
// that a client trickling its request holds a request thread for no longer.
#pragma once

#include <httplib.h>

#include <chrono>

namespace glimra_host {

class DeadlineServer : public httplib::Server {
 public:
  explicit DeadlineServer(std::chrono::milliseconds request_deadline) : request_deadline_(request_deadline) {}

  // For the error handler, which httplib calls on the request's own thread:
  // when the request being read there ran out of time, turns res into the
  // deadline's refusal and returns true.
  static bool refuse_if_late(httplib::Response& res);

 private:
  bool process_and_close_socket(socket_t sock) override;

  std::chrono::milliseconds request_deadline_;
};

}  // namespace glimra_host
