/*
 * Puts a poll() with a bound before each receive and send, so that no call on the socket blocks
 * without limit. For each request the caller runs wait_for_request(), then begin_request(), and
 * then lets httplib read and write. Reads go through the ahead_ buffer, which outlives a request
 * because it may already hold the start of the next one. late_ and answered_ describe the current
 * request and are cleared by begin_request().
 */
#include "host/serve/connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace glimra_host {

namespace {

using std::chrono::milliseconds;

// The address and port of a socket's end, as text and number.
void describe(const sockaddr_storage& address, std::string& ip, int& port) {
  // For a family other than these two the text stays empty and port keeps its value.
  char text[INET6_ADDRSTRLEN] = "";
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
    port = ntohs(v4.sin_port);
  } else if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
    port = ntohs(v6.sin6_port);
  }
  ip = text;
}

}  // namespace

ConnectionStream::ConnectionStream(socket_t socket, milliseconds read_timeout, milliseconds write_timeout)
    : socket_(socket), read_timeout_(read_timeout), write_timeout_(write_timeout) {}

bool ConnectionStream::ready(short events, milliseconds timeout,
                             std::optional<Clock::time_point> deadline) const {
  // Fixed once, so that interrupted or sliced polls do not lengthen the wait.
  const Clock::time_point give_up = Clock::now() + timeout;
  for (;;) {
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = deadline ? std::min(give_up, *deadline) : give_up;
    if (now >= until) {
      // Only a passed deadline marks the request late; a plain timeout returns false and leaves
      // late_ alone.
      if (deadline && now >= *deadline) late_ = true;
      return false;
    }
    // Rounded up, so that a wait never ends just before its bound.
    const auto left = std::chrono::ceil<milliseconds>(until - now).count();
    pollfd watched{socket_, events, 0};
    // poll() takes an int, so long waits go in slices: 90 seconds become one poll of 60 and
    // another of 30.
    const int result = poll(&watched, 1, static_cast<int>(std::min<long long>(left, 60'000)));
    // A hangup or socket error also counts as ready; the recv or send that follows then reports
    // it.
    if (result > 0) return true;
    if (result < 0 && errno != EINTR) return false;
  }
}

bool ConnectionStream::wait_for_request(milliseconds idle, const std::function<bool()>& keep_waiting) {
  // A client may send its next request right behind the last one, and those bytes no longer show
  // up in poll().
  if (ahead_begin_ < ahead_end_) return true;
  const Clock::time_point give_up = Clock::now() + idle;
  while (keep_waiting()) {
    const auto left = give_up - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    // Slices of at most 50 ms let a change in keep_waiting() be noticed soon. No deadline is
    // passed, since deadline_ still belongs to the previous request.
    if (ready(POLLIN, std::min<milliseconds>(std::chrono::ceil<milliseconds>(left), milliseconds(50)),
              std::nullopt))
      return true;
  }
  return false;
}

void ConnectionStream::begin_request(Clock::time_point deadline) {
  deadline_ = deadline;
  late_ = false;
  answered_ = false;
}

bool ConnectionStream::is_readable() const {
  return ahead_begin_ < ahead_end_ || ready(POLLIN, read_timeout_, deadline_);
}

bool ConnectionStream::is_writable() const { return ready(POLLOUT, write_timeout_, std::nullopt); }

ssize_t ConnectionStream::read(char* ptr, std::size_t size) {
  // The socket is touched, and the deadline checked, only when the buffer is used up; bytes
  // already held are handed out without waiting.
  if (ahead_begin_ == ahead_end_) {
    if (!ready(POLLIN, read_timeout_, deadline_)) return -1;
    ssize_t got;
    do got = recv(socket_, ahead_, sizeof ahead_, 0);
    while (got < 0 && errno == EINTR);
    // 0 is the client's end and a negative value an error; both go to the caller with the buffer
    // still empty.
    if (got <= 0) return got;
    ahead_begin_ = 0;
    ahead_end_ = static_cast<std::size_t>(got);
  }
  // May give fewer bytes than asked: with 30 held and 100 wanted it returns 30, and the next call
  // receives again.
  const std::size_t taken = std::min(size, ahead_end_ - ahead_begin_);
  std::memcpy(ptr, ahead_ + ahead_begin_, taken);
  ahead_begin_ += taken;
  return static_cast<ssize_t>(taken);
}

ssize_t ConnectionStream::write(const char* ptr, std::size_t size) {
  // Writing ignores the request's deadline, so a refusal can still go out after it has passed.
  if (!is_writable()) return -1;
  ssize_t sent;
  // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE, which
  // by default ends the process. The call may send only part of the bytes.
  do sent = send(socket_, ptr, size, MSG_NOSIGNAL);
  while (sent < 0 && errno == EINTR);
  if (sent > 0) answered_ = true;
  return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  // On failure ip and port keep what the caller put in them.
  if (getpeername(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe(address, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) == 0) describe(address, ip, port);
}

}  // namespace glimra_host
