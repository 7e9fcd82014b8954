// Which requests the interactive host answers. It listens on the loopback
// address of a machine other people may share, so a request is answered only
// when it comes from the page this process handed out:
// - its Host header names this server (127.0.0.1:PORT or localhost:PORT), so
//   that a web site whose name was made to resolve to 127.0.0.1 (DNS
//   rebinding) is refused;
// - it carries the token, in the page's cookie or, on the first load only,
//   in the address printed on standard error;
// - a request that changes something (run, save, quit) is a POST whose
//   Origin is this server, so that another site's form cannot make one.
#pragma once

#include <cstdint>
#include <string>

namespace glimra_host {

struct RequestFacts {
  std::string method;          // "GET", "POST", ...
  std::string path;            // without the query
  std::string host;            // the Host header, "" when absent
  std::string origin;          // the Origin header, "" when absent
  std::string cookie;          // the Cookie header, "" when absent
  std::string query_token;     // the token= parameter, "" when absent
  bool changes_state = false;  // the route runs, saves or quits
};

struct GuardVerdict {
  int status = 200;         // 200: answer it; else the refusal's status
  std::string reason;       // for a refusal: one line for the body
  bool set_cookie = false;  // the token came in the address: hand out the cookie
};

// The cookie's name: it names the port, as browsers share cookies between
// the ports of one host.
std::string token_cookie_name(std::uint16_t port);
// The Set-Cookie header's value that hands the token to the page.
std::string token_cookie(std::uint16_t port, const std::string& token);

GuardVerdict judge_request(const RequestFacts& request, std::uint16_t port, const std::string& token);

}  // namespace glimra_host
