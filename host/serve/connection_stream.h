// One connection's socket as httplib reads and writes it. Each read and
// write waits at most its own timeout, as httplib's own stream does; on top
// of that the request being read has a deadline, so that a client that
// trickles a byte now and then, within every single read's timeout, still
// cannot keep a request thread for longer than the deadline.
#pragma once

#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>

namespace glimra_host {

class ConnectionStream : public httplib::Stream {
 public:
  using Clock = std::chrono::steady_clock;

  ConnectionStream(socket_t socket, std::chrono::milliseconds read_timeout,
                   std::chrono::milliseconds write_timeout);

  // Waits up to `idle` for the first byte of the next request, looking
  // every few milliseconds whether keep_waiting() still holds; true when a
  // byte came (or is already read ahead), false on silence, the client's
  // end, or when keep_waiting() turned false.
  bool wait_for_request(std::chrono::milliseconds idle, const std::function<bool()>& keep_waiting);
  // From now on the request must have come whole by `deadline`: a read
  // that would end later fails, and late() says so.
  void begin_request(Clock::time_point deadline);
  // Whether a read of the current request failed for its deadline.
  bool late() const { return late_; }
  // Whether anything was written since begin_request().
  bool answered() const { return answered_; }

  bool is_readable() const override;
  bool is_writable() const override;
  ssize_t read(char* ptr, std::size_t size) override;
  ssize_t write(const char* ptr, std::size_t size) override;
  void get_remote_ip_and_port(std::string& ip, int& port) const override;
  void get_local_ip_and_port(std::string& ip, int& port) const override;
  socket_t socket() const override { return socket_; }

 private:
  // Waits until the socket is ready for `events`, for at most `timeout`
  // and, with a deadline, no later than it (then marks the request late).
  bool ready(short events, std::chrono::milliseconds timeout,
             std::optional<Clock::time_point> deadline) const;

  socket_t socket_;
  std::chrono::milliseconds read_timeout_;
  std::chrono::milliseconds write_timeout_;
  std::optional<Clock::time_point> deadline_;
  mutable bool late_ = false;
  bool answered_ = false;
  // Bytes read ahead: a read takes what the socket holds, up to this much,
  // and hands it out in the pieces httplib asks for.
  char ahead_[4096];
  std::size_t ahead_begin_ = 0;
  std::size_t ahead_end_ = 0;
};

}  // namespace glimra_host
