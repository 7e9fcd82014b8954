/*
 * Judges one request in a fixed order: its host name, then the token, then, for a route that
 * changes state, the method and the origin. The first check that fails decides the status and
 * reason. The token is looked for in the cookie first and in the address second; a match in the
 * address asks the caller to hand out the cookie built here.
 */
#include "host/serve/request_guard.h"

#include <string_view>

#include "host/serve/access_token.h"

namespace glimra_host {

namespace {

// The value of the cookie `name` in a Cookie header ("a=1; b=2").
std::string cookie_value(std::string_view header, const std::string& name) {
  while (!header.empty()) {
    const std::size_t end = header.find(';');
    std::string_view pair = header.substr(0, end);
    while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
    const std::size_t equals = pair.find('=');
    if (equals != std::string_view::npos && pair.substr(0, equals) == name)
      return std::string(pair.substr(equals + 1));
    // With no further semicolon, end + 1 would wrap to 0, nothing would be removed and the loop
    // would not end.
    if (end == std::string_view::npos) break;
    header.remove_prefix(end + 1);
  }
  return "";
}

GuardVerdict refuse(int status, std::string reason) {
  GuardVerdict verdict;
  verdict.status = status;
  verdict.reason = std::move(reason);
  return verdict;
}

}  // namespace

std::string token_cookie_name(std::uint16_t port) { return "glimra_" + std::to_string(port); }

std::string token_cookie(std::uint16_t port, const std::string& token) {
  return token_cookie_name(port) + "=" + token + "; Path=/; HttpOnly; SameSite=Strict";
}

GuardVerdict judge_request(const RequestFacts& request, std::uint16_t port, const std::string& token) {
  const std::string port_text = std::to_string(port);
  if (request.host != "127.0.0.1:" + port_text && request.host != "localhost:" + port_text)
    return refuse(421, "this server answers only as 127.0.0.1:" + port_text + " or localhost:" + port_text);

  GuardVerdict verdict;
  if (same_secret(cookie_value(request.cookie, token_cookie_name(port)), token)) {
    // the page's own cookie
  } else if (!request.query_token.empty() && same_secret(request.query_token, token) &&
             request.method == "GET" && !request.changes_state) {
    verdict.set_cookie = true;
  } else {
    return refuse(403, "open the address glimra-host printed, token included");
  }

  if (request.changes_state) {
    if (request.method != "POST") return refuse(405, "this action takes a POST");
    // The host is one of the two accepted names by now, and the origin must use the same one: a
    // page opened as localhost cannot post to 127.0.0.1.
    if (request.origin != "http://" + request.host) return refuse(403, "a request from another origin");
  }
  return verdict;
}

}  // namespace glimra_host
