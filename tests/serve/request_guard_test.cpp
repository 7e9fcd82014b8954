// Which requests the interactive host answers, judged without a network.
#include "host/serve/request_guard.h"

#include <gtest/gtest.h>

#include "host/serve/access_token.h"

namespace glimra_host {
namespace {

// Thirty-two lower-case hexadecimal digits, the form the AccessToken test asks of
// make_access_token; the wrong-token case differs from it in the last digit alone.
const std::string token = "0123456789abcdef0123456789abcdef";
constexpr std::uint16_t port = 8123;

// Each refused row spoils one fact of a request that would otherwise pass, so its status shows
// which check answered. The Host rows, for instance, carry a good cookie, so 421 can come only
// from the Host.
TEST(RequestGuard, AnswersOnlyThePageOfThisServer) {
  // The right pair stands second, so the guard has to find its cookie by name behind an unrelated
  // one.
  const std::string cookie = "other=1; glimra_8123=" + token;
  struct Case {
    const char* what;
    RequestFacts request;
    int status;
    bool set_cookie;
  };
  const std::vector<Case> cases = {
      {"first load", {"GET", "/", "127.0.0.1:8123", "", "", token, false}, 200, true},
      {"by localhost", {"GET", "/", "localhost:8123", "", "", token, false}, 200, true},
      {"the cookie", {"GET", "/api/rows", "127.0.0.1:8123", "", cookie, "", false}, 200, false},
      {"no token", {"GET", "/", "127.0.0.1:8123", "", "", "", false}, 403, false},
      {"a wrong token",
       {"GET", "/", "127.0.0.1:8123", "", "", "0123456789abcdef0123456789abcdee", false},
       403,
       false},
      {"a token's prefix", {"GET", "/", "127.0.0.1:8123", "", "", token.substr(0, 31), false}, 403, false},
      {"another port's cookie",
       {"GET", "/", "127.0.0.1:8123", "", "glimra_8124=" + token, "", false},
       403,
       false},
      {"a rebound name", {"GET", "/", "evil.example:8123", "", cookie, "", false}, 421, false},
      {"another port in Host", {"GET", "/", "127.0.0.1:8124", "", cookie, "", false}, 421, false},
      {"no Host", {"GET", "/", "", "", cookie, "", false}, 421, false},
      {"a bare address", {"GET", "/", "127.0.0.1", "", cookie, "", false}, 421, false},
      {"a run",
       {"POST", "/api/run", "127.0.0.1:8123", "http://127.0.0.1:8123", cookie, "", true},
       200,
       false},
      {"a run by localhost",
       {"POST", "/api/run", "localhost:8123", "http://localhost:8123", cookie, "", true},
       200,
       false},
      {"a run by GET", {"GET", "/api/run", "127.0.0.1:8123", "", cookie, "", true}, 405, false},
      {"a run without Origin", {"POST", "/api/run", "127.0.0.1:8123", "", cookie, "", true}, 403, false},
      {"a run from another site",
       {"POST", "/api/quit", "127.0.0.1:8123", "http://evil.example", cookie, "", true},
       403,
       false},
      {"a run from the other name",
       {"POST", "/api/save", "127.0.0.1:8123", "http://localhost:8123", cookie, "", true},
       403,
       false},
      {"a run with the token in the address",
       {"POST", "/api/run", "127.0.0.1:8123", "http://127.0.0.1:8123", "", token, true},
       403,
       false},
  };
  for (const Case& c : cases) {
    GuardVerdict verdict = judge_request(c.request, port, token);
    EXPECT_EQ(verdict.status, c.status) << c.what;
    EXPECT_EQ(verdict.set_cookie, c.set_cookie) << c.what;
    if (c.status != 200) {
      EXPECT_FALSE(verdict.reason.empty()) << c.what;
    }
  }
}

// Browsers share cookies between the ports of one host, so the port in the name keeps two servers'
// cookies apart.
TEST(RequestGuard, TheCookieIsForThisPortAndOutOfScriptsReach) {
  EXPECT_EQ(token_cookie(port, token), "glimra_8123=" + token + "; Path=/; HttpOnly; SameSite=Strict");
}

TEST(AccessToken, HoldsAHundredAndTwentyEightFreshBits) {
  auto a = make_access_token();
  auto b = make_access_token();
  // Stops here if either token is missing, since the lines below dereference both.
  ASSERT_TRUE(a && b);
  // 32 digits of 4 bits each make the 128 bits.
  EXPECT_EQ(a->size(), 32u);
  EXPECT_EQ(a->find_first_not_of("0123456789abcdef"), std::string::npos);
  // A generator that repeats itself fails here; two random tokens agree by chance once in 2^128.
  EXPECT_NE(*a, *b);
}

}  // namespace
}  // namespace glimra_host
