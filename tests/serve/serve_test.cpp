// glimra-host --serve end to end, over loopback: what it refuses, what it
// serves, and that its plug-in session gives what a chain of batch runs
// gives.
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tests/serve/loopback_http.h"
#include "tests/serve/served_host.h"
#include "tests/support/run_host.h"
#include "tests/support/temp_dir.h"

namespace glimra_test {
namespace {

const std::string demo = std::string(GLIMRA_SOURCE_DIR) + "/examples/demo.lst";
const std::string rules = std::string(GLIMRA_SOURCE_DIR) + "/examples/Glimra.kvt";

// Requests as the page makes them, with its cookie.
struct PageClient {
  std::uint16_t port;
  std::string token;

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string cookie() const { return "glimra_" + std::to_string(port) + "=" + token; }
  RawAnswer get(const std::string& path) const {
    return raw_request(port, "GET " + path + " HTTP/1.1\r\nHost: " + host() + "\r\nCookie: " + cookie() +
                                 "\r\nConnection: close\r\n\r\n");
  }
  RawAnswer post(const std::string& path, const std::string& body) const {
    return raw_request(port, "POST " + path + " HTTP/1.1\r\nHost: " + host() + "\r\nOrigin: http://" +
                                 host() + "\r\nCookie: " + cookie() +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }
};

class ServeSafety : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new ServedHost({demo, "--rules", rules});
    ASSERT_TRUE(host_->started()) << host_->error();
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }
  static PageClient page() { return PageClient{host_->port(), host_->token()}; }
  static ServedHost* host_;
};
ServedHost* ServeSafety::host_ = nullptr;

TEST_F(ServeSafety, RefusesWhatIsNotThePagesOwnAndGoesOn) {
  const PageClient p = page();
  const std::string host = "Host: " + p.host() + "\r\n";
  const std::string cookie = "Cookie: " + p.cookie() + "\r\n";
  const std::string origin = "Origin: http://" + p.host() + "\r\n";
  const std::string end = "Connection: close\r\n\r\n";
  const std::string form = "Content-Type: application/x-www-form-urlencoded\r\n";
  const std::string big(100 * 1024, 'x');
  struct Case {
    const char* what;
    std::string request;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", "GET / HTTP/1.1\r\n" + host + end, 403},
      {"no token for the rows", "GET /api/rows?from=0&count=10 HTTP/1.1\r\n" + host + end, 403},
      {"a wrong token", "GET /?token=00000000000000000000000000000000 HTTP/1.1\r\n" + host + end, 403},
      {"a wrong cookie",
       "GET /api/info HTTP/1.1\r\n" + host + "Cookie: glimra_" + std::to_string(p.port) +
           "=00000000000000000000000000000000\r\n" + end,
       403},
      {"a wrong Host",
       "GET /?token=" + p.token + " HTTP/1.1\r\nHost: rebound.example:" + std::to_string(p.port) + "\r\n" +
           end,
       421},
      {"a cross-origin POST",
       "POST /api/run HTTP/1.1\r\n" + host + cookie + "Origin: http://evil.example\r\n" + form +
           "Content-Length: 6\r\n" + end + "code=8",
       403},
      {"a POST without Origin", "POST /api/quit HTTP/1.1\r\n" + host + cookie + "Content-Length: 0\r\n" + end,
       403},
      {"a run by GET", "GET /api/run?code=8 HTTP/1.1\r\n" + host + cookie + end, 405},
      {"an oversized request",
       "POST /api/run HTTP/1.1\r\n" + host + cookie + origin + form +
           "Content-Length: " + std::to_string(big.size()) + "\r\n" + end + big,
       413},
      {"an oversized header", "GET /api/info HTTP/1.1\r\n" + host + cookie + "X-Pad: " + big + "\r\n" + end,
       400},
      {"a path out of the page", "GET /../../etc/passwd HTTP/1.1\r\n" + host + cookie + end, 404},
      {"an encoded path out", "GET /%2e%2e/%2e%2e/etc/passwd HTTP/1.1\r\n" + host + cookie + end, 404},
      {"a file of the source tree", "GET /page/page.js HTTP/1.1\r\n" + host + cookie + end, 404},
  };
  for (const Case& c : cases) {
    RawAnswer answer = raw_request(p.port, c.request);
    EXPECT_EQ(answer.status, c.status) << c.what << "\n" << answer.headers;
    EXPECT_EQ(answer.body.find("root:"), std::string::npos) << c.what;
    // and the server goes on
    EXPECT_EQ(p.get("/api/info").status, 200) << "after " << c.what;
  }
  // Nothing above ran a command: the output window holds the banner only.
  RawAnswer output = p.get("/api/output?from=0");
  EXPECT_EQ(output.body.find("+ Glimra"), output.body.rfind("+ Glimra"));
}

TEST_F(ServeSafety, TheFirstLoadSwapsTheTokenForAStrictHttpOnlyCookie) {
  const PageClient p = page();
  RawAnswer first = raw_request(p.port, "GET /?token=" + p.token + " HTTP/1.1\r\nHost: localhost:" +
                                            std::to_string(p.port) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(first.status, 200);
  EXPECT_NE(first.headers.find("Set-Cookie: " + p.cookie() + "; Path=/; HttpOnly; SameSite=Strict"),
            std::string::npos)
      << first.headers;
  EXPECT_NE(first.headers.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  EXPECT_NE(first.body.find("<script src=\"/page.js\">"), std::string::npos);
  EXPECT_EQ(p.get("/page.js").status, 200);
  EXPECT_EQ(p.get("/page.css").status, 200);
}

// A slow client's connection: what it sends at once, then one byte of its
// trickle every half second (within each read's 5 s timeout), while it
// collects whatever comes back until the server closes.
struct SlowClient {
  std::string answer;
  bool closed = false;  // the server closed it before its trickle ended
};

SlowClient be_slow(std::uint16_t port, const std::string& first, const std::string& trickle,
                   std::atomic<int>& trickles_ended) {
  SlowClient client;
  const int fd = connect_loopback(port);
  if (fd < 0) return client;
  send(fd, first.data(), first.size(), MSG_NOSIGNAL);
  // 60 steps of half a second: 30 s, far beyond the server's bounds.
  for (std::size_t step = 0; step < 60 && !client.closed; ++step) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 500) > 0) {
      char buffer[512];
      const ssize_t n = read(fd, buffer, sizeof buffer);
      if (n > 0) client.answer.append(buffer, static_cast<std::size_t>(n));
      client.closed = n <= 0;
    } else if (step < trickle.size()) {
      send(fd, &trickle[step], 1, MSG_NOSIGNAL);
    }
  }
  if (!trickle.empty() && !client.closed) ++trickles_ended;
  close(fd);
  return client;
}

TEST_F(ServeSafety, SlowClientsHoldNoOneElseUp) {
  const PageClient p = page();
  const std::string host = "Host: " + p.host() + "\r\n";
  const std::string head = "GET /api/info HTTP/1.1\r\n" + host;
  const std::string never_ends(60, 'a');
  struct Case {
    const char* what;
    std::string first;
    std::string trickle;  // "": silence after the first part
    int status;           // the refusal (or answer) it gets before the server closes
  };
  const std::vector<Case> cases = {
      {"half a request, then silence", head, "", 408},
      {"a request line trickled", "", "GET /api/info?" + never_ends, 408},
      {"headers trickled", head, "X-Slow: " + never_ends, 408},
      {"a body trickled",
       "POST /api/run HTTP/1.1\r\n" + host + "Cookie: " + p.cookie() + "\r\nOrigin: http://" + p.host() +
           "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 1000\r\n\r\ncode=8&x=",
       never_ends, 408},
      // A keep-alive connection left idle after its answer.
      {"idle after an answer", head + "Cookie: " + p.cookie() + "\r\n\r\n", "", 200},
  };
  // Three of each: more trickling connections alone than the server's 8
  // request threads, so that the normal request waits for the deadline to
  // free a thread, but no longer.
  constexpr int per_case = 3;
  std::atomic<int> trickles_ended{0};
  std::vector<std::future<SlowClient>> slow;
  for (const Case& c : cases)
    for (int i = 0; i < per_case; ++i)
      slow.push_back(
          std::async(std::launch::async, be_slow, p.port, c.first, c.trickle, std::ref(trickles_ended)));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // they connect first
  EXPECT_EQ(p.get("/api/rows?from=0&count=5").status, 200);
  // answered while every trickle still goes on (or was cut off)
  EXPECT_EQ(trickles_ended, 0);
  for (std::size_t i = 0; i < slow.size(); ++i) {
    const Case& c = cases[i / per_case];
    const SlowClient client = slow[i].get();
    EXPECT_TRUE(client.closed) << c.what;
    EXPECT_EQ(client.answer.rfind("HTTP/1.1 " + std::to_string(c.status) + " ", 0), 0u) << c.what << "\n"
                                                                                        << client.answer;
  }
  EXPECT_EQ(p.get("/api/info").status, 200);
  // Nothing above ran a command.
  RawAnswer output = p.get("/api/output?from=0");
  EXPECT_EQ(output.body.find("+ Glimra"), output.body.rfind("+ Glimra"));
}

// One answer read from a connection that stays open: its status, once its
// header block and the body its Content-Length names are in; 0 when the
// connection ends or stays silent first.
int read_one_answer(int fd) {
  std::string text;
  char buffer[4096];
  for (;;) {
    const std::size_t split = text.find("\r\n\r\n");
    if (split != std::string::npos) {
      const std::size_t length = text.find("Content-Length: ");
      if (length != std::string::npos && length < split &&
          text.size() >= split + 4 + std::stoul(text.substr(length + 16)))
        return std::stoi(text.substr(9, 3));
    }
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 15000) <= 0) return 0;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return 0;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The deadline is each request's own: requests on one keep-alive connection,
// each within the idle bound of the one before, are answered after the
// connection has outlived a deadline.
TEST_F(ServeSafety, EachRequestOfAKeepAliveConnectionHasItsOwnDeadline) {
  const PageClient p = page();
  const int fd = connect_loopback(p.port);
  ASSERT_GE(fd, 0);
  const std::string request =
      "GET /api/info HTTP/1.1\r\nHost: " + p.host() + "\r\nCookie: " + p.cookie() + "\r\n\r\n";
  for (int i = 0; i < 3; ++i) {
    if (i > 0) std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(read_one_answer(fd), 200) << "request " << i;
  }
  close(fd);
}

TEST_F(ServeSafety, AnSshForwardedConnectionIsServedUnderTheSamePortNumber) {
  const PageClient p = page();
  Forwarder tunnel(p.port);
  // ssh -L PORT:127.0.0.1:PORT: the browser names the same port number on
  // its own machine, which is what the Host header then holds.
  RawAnswer forwarded = raw_request(
      tunnel.port(), "GET /?token=" + p.token + " HTTP/1.1\r\nHost: localhost:" + std::to_string(p.port) +
                         "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(forwarded.status, 200);
  // Forwarded to another port number, the Host check refuses it.
  RawAnswer other =
      raw_request(tunnel.port(), "GET /?token=" + p.token + " HTTP/1.1\r\nHost: localhost:" +
                                     std::to_string(tunnel.port()) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(other.status, 421);
}

TEST(ServeListing, AnswersRowsGoToAndFunctions) {
  ServedHost host({demo, "--rules", rules});
  ASSERT_TRUE(host.started()) << host.error();
  const PageClient p{host.port(), host.token()};
  RawAnswer info = p.get("/api/info");
  EXPECT_NE(info.body.find("\"count\":19"), std::string::npos) << info.body;
  EXPECT_NE(info.body.find("\"cursor\":{\"address\":\"401000\",\"row\":0}"), std::string::npos) << info.body;
  EXPECT_NE(info.body.find("[11,\"statistics-database\""), std::string::npos);
  EXPECT_EQ(p.get("/api/rows?from=0&count=2").body,
            "{\"version\":1,\"from\":0,\"rows\":[[\"401000\",\"1\",\"main\",\"push\",\"rbp\",-1,1],"
            "[\"401001\",\"3\",\"\",\"mov\",\"rbp, rsp\",-1,1]]}");
  EXPECT_EQ(p.get("/api/rows?from=10&count=1").body,
            "{\"version\":1,\"from\":10,\"rows\":[[\"401020\",\"8\",\"\",\"dq 0\",\"\",-1,0]]}");
  EXPECT_EQ(p.get("/api/rows?from=19&count=5").body, "{\"version\":1,\"from\":19,\"rows\":[]}");
  struct Case {
    const char* text;
    const char* answer;
  };
  const std::vector<Case> jumps = {
      {"401040", "{\"index\":12,\"address\":\"401040\"}"},  // bare digits are hexadecimal
      {"0x401041", "{\"index\":13,\"address\":\"401041\"}"},
      {"checksum", "{\"index\":12,\"address\":\"401040\"}"},
      {"main%2B0x4", "{\"index\":2,\"address\":\"401004\"}"},
      {"401002", "{\"index\":1,\"address\":\"401002\"}"},  // inside an item: that item
  };
  for (const Case& c : jumps)
    EXPECT_EQ(p.get(std::string("/api/goto?text=") + c.text).body, c.answer) << c.text;
  EXPECT_NE(p.get("/api/goto?text=chekcsum").body.find("\"error\":"), std::string::npos);
  EXPECT_EQ(p.get("/api/function_step?row=1&step=1").body, "{\"index\":12}");
  EXPECT_EQ(p.get("/api/function_step?row=13&step=-1").body, "{\"index\":12}");
  EXPECT_EQ(p.get("/api/function_step?row=12&step=-1").body, "{\"index\":0}");
  EXPECT_EQ(p.get("/api/function_step?row=12&step=1").body, "{\"index\":-1}");
  EXPECT_EQ(p.get("/api/functions?filter=SUM").body,
            "{\"total\":1,\"functions\":[[\"checksum\",\"401040\",12]]}");
  EXPECT_EQ(host.end_with(SIGINT), 0);
}

// The server's session against a chain of batch runs, each opening the
// previous run's --save, one per cursor and selection.
TEST(ServeSession, GivesWhatAChainOfBatchRunsGives) {
  TempDir dir;
  const std::string served_save = dir.file("served.lst");
  ServedHost host({demo, "--rules", rules, "--save", served_save});
  ASSERT_TRUE(host.started()) << host.error();
  const PageClient p{host.port(), host.token()};
  struct Step {
    std::string form;                // what the page posts
    std::vector<std::string> batch;  // the batch run's cursor and selection
    std::string code;
  };
  const std::vector<Step> steps = {
      {"code=0&cursor_row=6&selection=none", {"--cursor", "0x401012"}, "0"},
      {"code=2&cursor_row=6&first=1&last=8", {"--cursor", "0x401012", "--select", "0x401001-0x401018"}, "2"},
      {"code=5&cursor_row=6&first=1&last=8", {"--cursor", "0x401012", "--select", "0x401001-0x401018"}, "5"},
      {"code=7&cursor_row=6&first=12&last=14",
       {"--cursor", "0x401012", "--select", "0x401040-0x401046"},
       "7"},
      {"code=1&cursor_row=13&selection=none", {"--cursor", "0x401041"}, "1"},
      {"code=3&cursor_row=13&selection=none", {"--cursor", "0x401041"}, "3"},
      {"code=99&cursor_row=0&selection=none", {"--cursor", "0x401000"}, "99"},
      {"code=11&cursor=0x401002&start=0x401003&end=0x401005",
       {"--cursor", "0x401002", "--select", "0x401003-0x401005"},
       "11"},
  };
  std::string expected = run_host({demo, "--rules", rules}).out;  // the banner
  const std::string banner = expected;
  std::string previous = demo;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    RawAnswer answer = p.post("/api/run", steps[i].form);
    EXPECT_EQ(answer.status, 200) << steps[i].form << "\n" << answer.body;
    const std::string saved = dir.file("batch" + std::to_string(i) + ".lst");
    std::vector<std::string> args = {previous, "--rules", rules, "--save", saved};
    args.insert(args.end(), steps[i].batch.begin(), steps[i].batch.end());
    args.push_back("--");
    args.push_back(steps[i].code);
    HostResult batch = run_host(args);
    ASSERT_EQ(batch.status, 0) << batch.err;
    ASSERT_EQ(batch.out.compare(0, banner.size(), banner), 0);
    expected += batch.out.substr(banner.size());
    previous = saved;
  }
  // The page's save writes at once; the quit saves again.
  EXPECT_EQ(p.post("/api/save", "").status, 200);
  EXPECT_EQ(read_file(served_save), read_file(previous));
  EXPECT_EQ(p.post("/api/quit", "").status, 200);
  EXPECT_EQ(host.wait(), 0) << host.error();
  EXPECT_EQ(host.output(), expected);
  EXPECT_EQ(read_file(served_save), read_file(previous));
  // After the first line, standard error holds nothing.
  EXPECT_EQ(host.error(), host.first_line() + "\n");
}

// Rows read while commands colour and uncolour every item: each answer shows
// the colours of one moment, from before a command or after it, never half
// of each.
TEST(ServeSession, RowsDuringACommandShowTheColoursOfOneMoment) {
  TempDir dir;
  std::string listing = "bits 64\n";
  constexpr int items = 100000;
  for (int i = 0; i < items; ++i) listing += "code " + std::to_string(0x1000 + 5 * i) + " 5 call 0x1000\n";
  ServedHost host({dir.write("calls.lst", listing), "--rules", rules});
  ASSERT_TRUE(host.started()) << host.error();
  const PageClient p{host.port(), host.token()};
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0}, answers{0};
  std::thread reader([&] {
    std::uint64_t at = 0;
    while (!done) {
      at = (at * 7919 + 104729) % (items - 500);
      RawAnswer answer = p.get("/api/rows?from=" + std::to_string(at) + "&count=500");
      const bool coloured = answer.body.find(",-1,") == std::string::npos;
      const bool plain = answer.body.find(",10079487,") == std::string::npos;  // 0x99CCFF
      if (!coloured && !plain) ++mixed;
      ++answers;
    }
  });
  for (int round = 0; round < 6; ++round) {
    EXPECT_EQ(p.post("/api/run", "code=3").status, 200);
    EXPECT_EQ(p.post("/api/run", "code=8").status, 200);
  }
  done = true;
  reader.join();
  EXPECT_EQ(mixed, 0) << "of " << answers << " answers";
  EXPECT_EQ(host.end_with(SIGTERM), 0) << host.error();
}

// A binary's operands are decoded for the page's rows while the plug-in's
// commands decode them too: one decoder, shared under its lock.
TEST(ServeSession, ABinarysRowsAreServedWhileCommandsDecodeItsOperands) {
  ServedHost host({"/bin/ls", "--rules", rules});
  ASSERT_TRUE(host.started()) << host.error();
  const PageClient p{host.port(), host.token()};
  // Run code 3 checks operands; once it has coloured, running it again
  // leaves the rows as they are, but for the snapshot's version.
  auto rows = [&] {
    const std::string body = p.get("/api/rows?from=100&count=300").body;
    return body.substr(std::min(body.find(",\"from\""), body.size()));
  };
  ASSERT_EQ(p.post("/api/run", "code=3").status, 200);
  const std::string first = rows();
  std::atomic<bool> done{false};
  std::atomic<int> differing{0};
  std::thread reader([&] {
    while (!done) {
      if (rows() != first) ++differing;
    }
  });
  for (int round = 0; round < 10; ++round) EXPECT_EQ(p.post("/api/run", "code=3").status, 200);
  done = true;
  reader.join();
  EXPECT_EQ(differing, 0);
  EXPECT_EQ(host.end_with(SIGTERM), 0) << host.error();
}

TEST(ServeSession, EndsOnASignalAfterStoppingAndSaving) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    TempDir dir;
    ServedHost host({demo, "--rules", rules, "--save", dir.file("out.lst")});
    ASSERT_TRUE(host.started()) << host.error();
    const PageClient p{host.port(), host.token()};
    EXPECT_EQ(p.post("/api/run", "code=0&cursor_row=0").status, 200);
    EXPECT_EQ(host.end_with(signal_number), 0) << host.error();
    EXPECT_NE(read_file(dir.file("out.lst")).find("colour 0x401000 "), std::string::npos);
    // --rules' private directory is gone with it
    EXPECT_EQ(host.error().find("glimra-host: ", host.first_line().size()), std::string::npos)
        << host.error();
  }
}

TEST(ServeSession, AFailedSaveEndsWithStatusTwoAndOneLine) {
  TempDir dir;
  const std::string folder = dir.file("gone");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ServedHost host({demo, "--rules", rules, "--save", folder + "/out.lst"});
  ASSERT_TRUE(host.started()) << host.error();
  ASSERT_EQ(rmdir(folder.c_str()), 0);
  EXPECT_EQ(host.end_with(SIGTERM), 2);
  const std::string error = host.error().substr(host.first_line().size() + 1);
  EXPECT_EQ(error.rfind("glimra-host: ", 0), 0u) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
}

TEST(ServeSession, ReadsTheRuleFileAfreshForEachCommand) {
  TempDir dir;
  const std::string rule_file = dir.write("rules.kvt", read_file(rules));
  ServedHost host({demo, "--rules", rule_file});
  ASSERT_TRUE(host.started()) << host.error();
  const PageClient p{host.port(), host.token()};
  ASSERT_EQ(p.post("/api/run", "code=3").status, 200);
  const std::size_t first = host.output().size();
  // Without its rules the plug-in reads an empty file's worth of none.
  dir.write("rules.kvt", "");
  ASSERT_EQ(p.post("/api/run", "code=3").status, 200);
  const std::string second = host.output().substr(first);
  HostResult batch = run_host({demo, "--rules", rule_file, "--", "3"});
  const std::string banner = run_host({demo, "--rules", rule_file}).out;
  EXPECT_EQ(second, batch.out.substr(banner.size()));
  EXPECT_EQ(host.end_with(SIGTERM), 0);
}

TEST(ServeSession, APortInUseIsOneLineAndStatusTwo) {
  ServedHost first({demo, "--rules", rules});
  ASSERT_TRUE(first.started());
  ServedHost second({demo, "--rules", rules, "--port", std::to_string(first.port())});
  EXPECT_FALSE(second.started());
  EXPECT_EQ(second.wait(), 2);
  EXPECT_EQ(second.error().rfind("glimra-host: --port: cannot listen on 127.0.0.1:", 0), 0u)
      << second.error();
}

}  // namespace
}  // namespace glimra_test
