/*
 * Answers the page's requests over HTTP on the loopback address. Each request first passes the
 * pre-routing handler, which judges it and serves the page's own files; what is left goes to the
 * API routes. Reading routes answer on the request's thread from the database, the colour snapshot
 * and the output text, while run, save and quit post a job and block until it is answered. The
 * cursor and selection are shared by request threads under view_mutex. The order of calls is
 * bind(), start(), stop(), since the handlers need the bound port.
 */
#include "host/serve/page_server.h"

#include <httplib.h>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "host/listing/numbers.h"
#include "host/program/command_line.h"
#include "sdk/run_codes.h"
#include "host/serve/deadline_server.h"
#include "host/serve/json_text.h"
#include "host/serve/listing_rows.h"
#include "host/serve/page_assets.h"
#include "host/serve/request_guard.h"

namespace glimra_host {

namespace {

// httplib's connection threads, with a bounded queue: when every thread is
// busy and the queue is full, the accepting thread waits, so that further
// connections wait in the system's backlog instead of piling up here.
class BoundedThreads : public httplib::TaskQueue {
 public:
  // The threads start in the body, when every member, stopping_ included, has been initialised.
  BoundedThreads(std::size_t threads, std::size_t queued) : limit_(queued) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  }

  void enqueue(std::function<void()> fn) override {
    std::unique_lock<std::mutex> lock(mutex_);
    // Stopping also ends the wait, so that the accepting thread cannot hang on a full queue; the
    // job is then queued beyond the limit.
    room_.wait(lock, [&] { return jobs_.size() < limit_ || stopping_; });
    jobs_.push_back(std::move(fn));
    ready_.notify_one();
  }

  void shutdown() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Set under the mutex: otherwise a thread that has just checked its condition but not yet
      // gone to sleep could miss the notification.
      stopping_ = true;
    }
    ready_.notify_all();
    room_.notify_all();
    // Returns only when the queue is drained and each running job has ended.
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  void work() {
    for (;;) {
      std::function<void()> fn;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !jobs_.empty() || stopping_; });
        // Stopping alone does not end a thread: connections already queued are still handled, each
        // of which owns a socket to be closed.
        if (jobs_.empty()) return;
        fn = std::move(jobs_.front());
        jobs_.pop_front();
        room_.notify_one();
      }
      // Run outside the lock, or the threads would serve one connection at a time.
      fn();
    }
  }

  std::size_t limit_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable room_;
  std::deque<std::function<void()>> jobs_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

// The guard learns from this whether a request changes anything, so a new route that does must be
// added here as well.
bool is_state_changing(const std::string& path) {
  return path == "/api/run" || path == "/api/save" || path == "/api/quit";
}

std::optional<std::uint64_t> decimal(const std::string& text) {
  std::uint64_t value = 0;
  auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole text must be digits: "12x" stops early, "-1" does not parse, and
  // 18446744073709551616 is out of range. An absent parameter arrives as an empty text and is
  // refused too.
  if (text.empty() || failure != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string hex(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

void send_json(httplib::Response& res, int status, const std::string& body) {
  res.status = status;
  res.set_content(body, "application/json");
}

void send_error(httplib::Response& res, int status, const std::string& why) {
  std::string body = "{\"error\":";
  append_json_string(body, why);
  send_json(res, status, body + "}");
}

}  // namespace

// Holds what the routes share. The handlers capture a pointer to it, so it must stay in place for
// as long as the server runs.
struct PageServer::Impl {
  PageServerSetup setup;
  DeadlineServer server{std::chrono::seconds(request_deadline_seconds)};
  std::thread listener;
  // Guards view, which runs change and info answers read on different request threads.
  std::mutex view_mutex;
  PageView view;
  // Points to the flag in the PageServer that owns this; set in its constructor, before any
  // request can come.
  std::atomic<bool>* running = nullptr;

  const Database& db() const { return *setup.db; }

  // Gives members without the enclosing braces, to be placed inside the caller's object. It takes
  // view_mutex, so the caller must not hold it.
  std::string view_json() {
    std::lock_guard<std::mutex> lock(view_mutex);
    std::string out = "\"cursor\":{\"address\":\"" + hex(view.cursor) +
                      "\",\"row\":" + std::to_string(row_of_address(db(), view.cursor)) + "},\"selection\":";
    if (!view.selection) return out + "null";
    const SelectedRange& range = *view.selection;
    // The range's end is exclusive, so the last row is the one holding end - 1: for 0x10 to 0x20
    // it holds 0x1f. An empty or reversed range uses its start, which also avoids taking 1 from an
    // end of 0.
    const std::size_t last =
        range.end > range.start ? row_of_address(db(), range.end - 1) : row_of_address(db(), range.start);
    return out + "{\"start\":\"" + hex(range.start) + "\",\"end\":\"" + hex(range.end) +
           "\",\"first\":" + std::to_string(row_of_address(db(), range.start)) +
           ",\"last\":" + std::to_string(last) + "}";
  }

  std::string info_json() {
    std::string out = "{\"database\":";
    append_json_string(out, setup.database_name);
    out += ",\"bits\":" + std::to_string(db().bits) + ",\"count\":" + std::to_string(db().items.size()) +
           ",\"functions\":" + std::to_string(db().functions.size()) + "," + view_json() +
           ",\"version\":" + std::to_string(setup.colours->current()->version) +
           ",\"output\":" + std::to_string(setup.output->size()) +
           ",\"save\":" + (setup.can_save ? "true" : "false") +
           ",\"running\":" + (running->load() ? "true" : "false") + ",\"commands\":[";
    // The run code is the index into the table, so the list reaches the page in code order.
    for (std::uint64_t code = 0; code < run_command_count; ++code) {
      if (code > 0) out += ',';
      out += "[" + std::to_string(code) + ",";
      append_json_string(out, run_code_table[code].name);
      out += ",";
      append_json_string(out, run_code_table[code].description);
      out += "]";
    }
    return out + "]}";
  }

  // The row's item start, or nothing when the row does not exist.
  std::optional<std::uint64_t> row_start(const std::string& text) {
    auto row = decimal(text);
    // The comparison is made in 64 bits before indexing, so any number the client sends is either
    // an existing row or refused.
    if (!row || *row >= db().items.size()) return std::nullopt;
    return db().items[*row].start;
  }

  std::optional<std::uint64_t> address_param(const httplib::Request& req, const char* name) {
    if (!req.has_param(name)) return std::nullopt;
    auto value = parse_number(req.get_param_value(name));
    // A number too wide for the database's addresses is refused rather than cut down.
    if (!value || !fits_width(*value, db().bits)) return std::nullopt;
    return value;
  }

  // A run: the cursor and the selection the page sends, as rows (whole
  // items: END is the first address after the last one) or as the
  // addresses it was given at first; then the run code.
  void run(const httplib::Request& req, httplib::Response& res) {
    auto code = parse_run_code(req.get_param_value("code"));
    if (!code) return send_error(res, 400, "code: not a run code");
    Job job;
    job.kind = Job::Kind::Run;
    job.code = *code;
    {
      // Held over both the change of the view and its copy into the job, so that two runs at once
      // cannot mix one's cursor with the other's selection. It is released before the wait for the
      // answer, or info requests would stall for the whole run.
      std::lock_guard<std::mutex> lock(view_mutex);
      // A row wins over an address when both are sent; with neither, the cursor stays where the
      // last run put it.
      if (req.has_param("cursor_row")) {
        auto start = row_start(req.get_param_value("cursor_row"));
        if (!start) return send_error(res, 400, "cursor_row: no such row");
        view.cursor = *start;
      } else if (req.has_param("cursor")) {
        auto address = address_param(req, "cursor");
        if (!address) return send_error(res, 400, "cursor: not an address of the database");
        view.cursor = *address;
      }
      // Either parameter makes both required, since the absent one reads as an empty text and
      // fails to parse.
      if (req.has_param("first") || req.has_param("last")) {
        auto first = row_start(req.get_param_value("first"));
        auto last_row = decimal(req.get_param_value("last"));
        // The same row twice is a valid range of one item; a last row that starts before the first
        // is not.
        if (!first || !last_row || *last_row >= db().items.size() || db().items[*last_row].start < *first)
          return send_error(res, 400, "first, last: not a range of rows");
        const Item& last = db().items[*last_row];
        // For rows at 0x100 of size 4 and 0x104 of size 2 the selection is 0x100 to 0x106.
        view.selection = SelectedRange{*first, last.start + last.size};
      } else if (req.has_param("start") || req.has_param("end")) {
        auto start = address_param(req, "start");
        auto end = address_param(req, "end");
        if (!start || !end) return send_error(res, 400, "start, end: not addresses of the database");
        view.selection = SelectedRange{*start, *end};
      } else if (req.get_param_value("selection") == "none") {
        // Dropping the selection must be asked for; a run that sends no selection parameters keeps
        // the earlier one.
        view.selection.reset();
      }
      job.cursor = view.cursor;
      job.selection = view.selection;
    }
    finish(setup.queue->post(std::move(job)), res);
  }

  void finish(std::future<JobAnswer> answer, httplib::Response& res) {
    // Blocks this request thread until the job is answered, by the plug-in's thread or by the
    // queue's refusal on closing. One of the pool's threads is taken up for that long.
    JobAnswer done = answer.get();
    send_json(res, done.status, done.text);
  }

  void routes() {
    // Runs before any route is looked up, so files and API calls alike are judged first. Returning
    // Handled sends res as it stands; Unhandled goes on to the routes.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      RequestFacts facts;
      facts.method = req.method;
      facts.path = req.path;
      facts.host = req.get_header_value("Host");
      facts.origin = req.get_header_value("Origin");
      facts.cookie = req.get_header_value("Cookie");
      facts.query_token = req.get_param_value("token");
      facts.changes_state = is_state_changing(req.path);
      // Set before the verdict, so that refusals carry these headers too.
      res.set_header("Cache-Control", "no-store");
      res.set_header("X-Content-Type-Options", "nosniff");
      res.set_header("Referrer-Policy", "no-referrer");
      // The port is read for each request, because the routes are set up before bind() knows it.
      const GuardVerdict verdict = judge_request(facts, port(), setup.token);
      if (verdict.status != 200) {
        res.status = verdict.status;
        res.set_content(verdict.reason + "\n", "text/plain; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
      }
      if (verdict.set_cookie) res.set_header("Set-Cookie", token_cookie(port(), setup.token));
      // Only GET reaches the files, and a file takes precedence over an API route of the same
      // path.
      if (const PageAsset* asset = req.method == "GET" ? page_asset(req.path) : nullptr) {
        res.set_header(
            "Content-Security-Policy",
            "default-src 'self'; img-src 'self' data:; frame-ancestors 'none'; form-action 'none'");
        res.set_header("X-Frame-Options", "DENY");
        // A string_view need not end in a NUL, so the type is copied into a string before being
        // passed as a C string.
        res.set_content(std::string(asset->body), std::string(asset->content_type).c_str());
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    server.Get("/api/info",
               [this](const httplib::Request&, httplib::Response& res) { send_json(res, 200, info_json()); });
    server.Get("/api/rows", [this](const httplib::Request& req, httplib::Response& res) {
      auto from = decimal(req.get_param_value("from"));
      auto count = decimal(req.get_param_value("count"));
      if (!from || !count) return send_error(res, 400, "from, count: numbers");
      // Fetched once, so that the version and the colours of one answer come from the same
      // snapshot.
      auto colours = setup.colours->current();
      send_json(res, 200, rows_json(db(), setup.decoder, *colours, *from, *count));
    });
    server.Get("/api/output", [this](const httplib::Request& req, httplib::Response& res) {
      auto from = decimal(req.get_param_value("from"));
      if (!from) return send_error(res, 400, "from: a number");
      // Sent as raw bytes, since the plug-in's output need not be valid UTF-8 and the page counts
      // its offsets in bytes.
      res.set_content(setup.output->text_from(*from), "application/octet-stream");
    });
    server.Get("/api/goto", [this](const httplib::Request& req, httplib::Response& res) {
      send_json(res, 200, goto_json(db(), req.get_param_value("text")));
    });
    server.Get("/api/function_step", [this](const httplib::Request& req, httplib::Response& res) {
      auto row = decimal(req.get_param_value("row"));
      const std::string step = req.get_param_value("step");
      // The texts are compared as they are, so "+1" or "01" is refused.
      if (!row || (step != "1" && step != "-1")) return send_error(res, 400, "row, step: a row and 1 or -1");
      send_json(res, 200, function_step_json(db(), *row, step == "1" ? 1 : -1));
    });
    server.Get("/api/functions", [this](const httplib::Request& req, httplib::Response& res) {
      // 500 names unless the page asks otherwise, and never more than 5000; total still counts all
      // matches.
      auto limit = decimal(req.has_param("limit") ? req.get_param_value("limit") : "500");
      if (!limit) return send_error(res, 400, "limit: a number");
      send_json(res, 200,
                functions_json(db(), req.get_param_value("filter"), std::min<std::uint64_t>(*limit, 5000)));
    });
    server.Post("/api/run", [this](const httplib::Request& req, httplib::Response& res) { run(req, res); });
    server.Post("/api/save", [this](const httplib::Request&, httplib::Response& res) {
      Job job;
      job.kind = Job::Kind::Save;
      finish(setup.queue->post(std::move(job)), res);
    });
    server.Post("/api/quit", [this](const httplib::Request&, httplib::Response& res) {
      Job job;
      // The answer has to reach the page before the server stops, so whoever takes this job must
      // answer it first.
      job.kind = Job::Kind::Quit;
      finish(setup.queue->post(std::move(job)), res);
    });
    server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
      // Asked first, because a request cut off by its deadline may carry some other error status
      // from httplib; refuse_if_late() replaces both status and text.
      if (DeadlineServer::refuse_if_late(res)) return;
      if (res.status == 404) res.set_content("no such page\n", "text/plain; charset=utf-8");
    });
  }

  std::uint16_t port() const { return port_value; }
  std::uint16_t port_value = 0;
};

PageServer::PageServer(PageServerSetup setup) : impl_(std::make_unique<Impl>()) {
  impl_->setup = std::move(setup);
  // Copied from the stored setup, as the parameter has just been moved from.
  impl_->view = impl_->setup.view;
  impl_->running = &running_;
  // httplib calls this when it starts listening and owns the queue it gets.
  impl_->server.new_task_queue = [] { return new BoundedThreads(request_threads, queued_connections); };
  // SO_REUSEADDR alone: httplib's default adds SO_REUSEPORT, with which a
  // second server of this user could share the port and take half its
  // connections.
  impl_->server.set_socket_options([](socket_t socket) {
    int yes = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  // An answer's header and body go out in two writes: without this the
  // body waits for the client's delayed acknowledgement (40 ms).
  impl_->server.set_tcp_nodelay(true);
  impl_->server.set_payload_max_length(max_request_body);
  impl_->server.set_read_timeout(request_timeout_seconds, 0);
  impl_->server.set_write_timeout(request_timeout_seconds, 0);
  // The same number of seconds bounds a single read, a single write and the silence between two
  // requests; the whole request has its own deadline in DeadlineServer.
  impl_->server.set_keep_alive_timeout(request_timeout_seconds);
  impl_->server.set_keep_alive_max_count(1000);
  impl_->routes();
}

// The listener must be joined before impl_ goes, since destroying a joinable std::thread ends the
// process.
PageServer::~PageServer() { stop(); }

// Listens on the loopback address only. Port 0 lets the system choose one, which is then stored
// for the guard and the cookie.
bool PageServer::bind(std::uint16_t port, std::string& error) {
  bool bound = false;
  if (port == 0) {
    const int chosen = impl_->server.bind_to_any_port("127.0.0.1");
    bound = chosen > 0;
    // Back to 0 on failure, so that the message below leaves the port out.
    port = static_cast<std::uint16_t>(chosen > 0 ? chosen : 0);
  } else {
    bound = impl_->server.bind_to_port("127.0.0.1", port);
  }
  if (!bound) {
    error = "cannot listen on 127.0.0.1" + (port ? ":" + std::to_string(port) : std::string()) +
            " (the port is in use, or not ours to take)";
    return false;
  }
  port_ = port;
  // Written before start() creates the listener, so the request threads can read it without a
  // lock.
  impl_->port_value = port;
  return true;
}

void PageServer::start() {
  // Connections that arrive between bind() and this call wait in the system's backlog.
  impl_->listener = std::thread([this] { impl_->server.listen_after_bind(); });
}

void PageServer::stop() {
  // Makes stop() harmless before start() and when repeated, as by the destructor after an explicit
  // call.
  if (!impl_->listener.joinable()) return;
  impl_->server.stop();
  // Waits for the request threads too, and one of them may be waiting for a job's answer. The
  // queue must therefore be closed, or its jobs answered, for this to return.
  impl_->listener.join();
}

}  // namespace glimra_host
