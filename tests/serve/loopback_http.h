// Plain HTTP over loopback for the serve tests: requests written byte for
// byte (so that a test sends exactly the path and headers it means), and a
// TCP forwarder that stands for an SSH tunnel.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace glimra_test {

struct RawAnswer {
  int status = 0;       // 0: no answer
  std::string headers;  // the header block
  std::string body;
};

// Connects to 127.0.0.1:port, sends request as it is and reads until the
// server closes (the request should say "Connection: close").
RawAnswer raw_request(std::uint16_t port, const std::string& request);

// A socket connected to 127.0.0.1:port, or -1.
int connect_loopback(std::uint16_t port);

// Forwards every connection made to its own loopback port to 127.0.0.1:to,
// bytes unchanged both ways, as `ssh -L` does at its two ends.
class Forwarder {
 public:
  explicit Forwarder(std::uint16_t to);
  ~Forwarder();
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::uint16_t to_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace glimra_test
