/*
 * Gives tests plain TCP access over the loopback address. raw_request sends the bytes as given and
 * splits the answer at the first blank line. A Forwarder listens on a port of its own and relays
 * each accepted connection to another loopback port, with one thread that accepts and one more per
 * connection. The stop flag ends the accepting thread, which joins the others before it returns.
 */
#include "tests/serve/loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace glimra_test {

namespace {

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

void pump(int a, int b) {
  char buffer[4096];
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  for (;;) {
    if (poll(fds, 2, 10000) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      // A hang-up or error also sets revents; the read below then returns 0 or less and ends the
      // relay.
      if (fds[i].revents == 0) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n <= 0) return;
      if (send(fds[1 - i].fd, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) return;
    }
  }
}

}  // namespace

int connect_loopback(std::uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(port);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

RawAnswer raw_request(std::uint16_t port, const std::string& request) {
  RawAnswer answer;
  int fd = connect_loopback(port);
  if (fd < 0) return answer;
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string text;
  char buffer[4096];
  // Reads until the peer closes or stays silent for 15 seconds, so a connection kept open costs
  // the full wait.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 15000) <= 0) break;
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (text.compare(0, 9, "HTTP/1.1 ") == 0 && text.size() >= 12) answer.status = std::stoi(text.substr(9, 3));
  const std::size_t split = text.find("\r\n\r\n");
  // Without a blank line split is npos, so the whole text goes to headers and the body stays
  // empty.
  answer.headers = text.substr(0, split);
  if (split != std::string::npos) answer.body = text.substr(split + 4);
  return answer;
}

Forwarder::Forwarder(std::uint16_t to) : to_(to) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the kernel choose a free port, which getsockname reads back.
  sockaddr_in address = loopback(0);
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  listen(listener_, 8);
  socklen_t size = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] {
    std::vector<std::thread> pumps;
    while (!stop_) {
      pollfd p{listener_, POLLIN, 0};
      // The 100 ms limit lets the loop see the stop flag when no client comes.
      if (poll(&p, 1, 100) <= 0) continue;
      int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      pumps.emplace_back([this, client] {
        int server = connect_loopback(to_);
        if (server >= 0) {
          pump(client, server);
          close(server);
        }
        close(client);
      });
    }
    for (std::thread& t : pumps) t.join();
  });
}

Forwarder::~Forwarder() {
  stop_ = true;
  // The join comes before the close because the thread still polls the listener.
  thread_.join();
  close(listener_);
}

}  // namespace glimra_test
