// The HTTP side of the interactive host: listens on 127.0.0.1 only, judges
// every request (request_guard.h), serves the page compiled into the
// program (page_assets.h) and answers the page's questions about the
// listing from request threads, while the jobs that drive the plug-in go
// to the plug-in's thread through the command queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/kernel/database.h"
#include "host/kernel/kernel.h"  // SelectedRange
#include "host/serve/colour_snapshot.h"
#include "host/serve/command_queue.h"
#include "host/serve/output_window.h"
#include "host/serve/shared_decoder.h"

namespace glimra_host {

// Requests are small: the page sends a run code and two or three numbers.
inline constexpr std::size_t max_request_body = 16 * 1024;
// Request threads: the connections served at once; further connections
// wait in a short queue and then in the system's listen backlog.
inline constexpr std::size_t request_threads = 8;
inline constexpr std::size_t queued_connections = 32;
// A client that sends or takes nothing for this long is dropped, and so is
// a keep-alive connection that stays idle this long after an answer.
inline constexpr int request_timeout_seconds = 5;
// A request's line, headers and body arrive within this long of its first
// byte, or it is refused (408): a client that trickles its request within
// each read's timeout holds a request thread no longer than this.
inline constexpr int request_deadline_seconds = 5;

// The cursor and selection as the page last sent them with a run, and at
// first as --cursor and --select gave them. Addresses are kept exactly as
// given, so that the plug-in sees what a batch run would.
struct PageView {
  std::uint64_t cursor = 0;
  std::optional<SelectedRange> selection;
};

struct PageServerSetup {
  const Database* db = nullptr;
  SharedDecoder* decoder = nullptr;  // a binary's operands, else null
  PublishedColours* colours = nullptr;
  OutputWindow* output = nullptr;
  CommandQueue* queue = nullptr;
  std::string token;
  std::string database_name;
  bool can_save = false;  // --save was given
  PageView view;
};

class PageServer {
 public:
  explicit PageServer(PageServerSetup setup);
  ~PageServer();
  PageServer(const PageServer&) = delete;
  PageServer& operator=(const PageServer&) = delete;

  // Binds 127.0.0.1:port (0: a free port); false with error set when it
  // cannot.
  bool bind(std::uint16_t port, std::string& error);
  std::uint16_t port() const { return port_; }
  // Serves on a thread of its own until stop().
  void start();
  // Stops listening and waits for the request threads to finish.
  void stop();

  // Whether a command runs now, for the page's busy sign.
  void set_running(bool running) { running_ = running; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
  std::atomic<bool> running_{false};
};

}  // namespace glimra_host
