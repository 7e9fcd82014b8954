/*
 * Serves one connection from its first request to its close, giving each request a fresh deadline
 * through ConnectionStream. A late request is refused along one of two ways: the error handler
 * calls refuse_if_late(), or, when nothing has been written, the loop here writes the 408 itself.
 * The thread-local pointer lets the static refuse_if_late() find the stream of its own thread.
 */
#include "host/serve/deadline_server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "host/serve/connection_stream.h"

namespace glimra_host {

namespace {

using std::chrono::milliseconds;

// The connection this thread serves, for refuse_if_late(); each
// connection is served on one thread from start to end.
thread_local const ConnectionStream* serving = nullptr;

constexpr const char* late_text = "the request did not arrive whole in time\n";

milliseconds duration(time_t seconds, time_t microseconds) {
  // Parts of a millisecond are dropped: 5 s and 1500 us give 5001 ms.
  return milliseconds(seconds * 1000 + microseconds / 1000);
}

// The refusal for a request cut off before httplib had anything to answer
// (in its first line).
void write_late_refusal(ConnectionStream& stream) {
  const std::string body = late_text;
  const std::string answer =
      "HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Type: text/plain; "
      "charset=utf-8\r\nContent-Length: " +
      std::to_string(body.size()) + "\r\n\r\n" + body;
  // A write may take only part of the answer, so the rest is sent in further rounds; a failed
  // write gives up, as the connection is closed next anyway.
  for (std::size_t sent = 0; sent < answer.size();) {
    const ssize_t n = stream.write(answer.data() + sent, answer.size() - sent);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

}  // namespace

bool DeadlineServer::refuse_if_late(httplib::Response& res) {
  if (serving == nullptr || !serving->late()) return false;
  res.status = 408;
  res.set_content(late_text, "text/plain; charset=utf-8");
  return true;
}

bool DeadlineServer::process_and_close_socket(socket_t sock) {
  ConnectionStream stream(sock, duration(read_timeout_sec_, read_timeout_usec_),
                          duration(write_timeout_sec_, write_timeout_usec_));
  serving = &stream;
  // Looked at while a connection is idle, so that a server whose socket is gone does not sit out
  // the keep-alive timeout.
  const auto listening = [this] { return svr_sock_ != INVALID_SOCKET; };
  const milliseconds idle(keep_alive_timeout_sec_ * 1000);
  bool served = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && stream.wait_for_request(idle, listening);
       --left) {
    stream.begin_request(ConnectionStream::Clock::now() + request_deadline_);
    bool closed = false;
    // On the last permitted request the second argument is true, which tells httplib to close the
    // connection after it.
    served = process_request(stream, left == 1, closed, nullptr);
    if (stream.late()) {
      // Once any byte of an answer is out, a second status line would only garble it.
      if (!stream.answered()) write_late_refusal(stream);
      break;
    }
    if (!served || closed) break;
  }
  // The stream dies with this call while the thread goes on to other connections, so the pointer
  // must not outlive it.
  serving = nullptr;
  shutdown(sock, SHUT_RDWR);
  close(sock);
  return served;
}

}  // namespace glimra_host
