// Who may see the page and drive the PC: every request is checked here before
// anything is served.
//
//   - the path must start with the run's secret token, else 404 (nothing is
//     told about what exists);
//   - the Host header must name the address the server is bound to, else 421:
//     a page elsewhere whose name was made to point at this machine (DNS
//     rebinding) sends its own name. The port is not checked, so a tunnel
//     (ssh -L) may forward another local port;
//   - a WebSocket's Origin must be the page's own, else 403: no other site's
//     script may open the PC's keyboard;
//   - only the page's own files are served, from the program itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace host::web {

// 128 random bits as 32 lower-case hex digits, from the kernel's generator.
// False when it cannot be read.
bool NewToken(std::string* token, std::string* error);

// A file of the page, built into the program.
struct Asset {
  std::string_view name;          // as the page names it: "index.html", "vorlenta.js"
  std::string_view content_type;
  std::string_view body;
};
// nullptr for a name the page does not have.
const Asset* FindAsset(std::string_view name);

// The headers every answer carries: only the page's own script and style may
// run, nothing may frame it, no address leaves it.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' blob: data:; connect-src 'self'; "
    "base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

struct Request {
  std::string_view method;  // "GET"
  std::string_view target;  // "/TOKEN/index.html?x"
  std::string_view host;    // the Host header
  std::string_view origin;  // the Origin header, empty when absent
  bool websocket = false;   // asks to upgrade to a WebSocket
};

struct Verdict {
  int status = 404;             // 200: serve `asset` or accept the socket
  const Asset* asset = nullptr; // for a page file
  bool socket = false;          // for the WebSocket
  std::string_view reason;      // said in the body of a refusal
};

class Gate {
 public:
  // `bound_address` as the listener has it: "127.0.0.1", "::1", "0.0.0.0".
  Gate(std::string token, std::string bound_address);

  Verdict Check(const Request& request) const;

  const std::string& token() const { return token_; }

 private:
  bool HostNamesUs(std::string_view host) const;

  std::string token_;
  std::string bound_address_;
  bool any_address_ = false;  // bound to every address: any address literal names it
};

// The name part of a Host header value: "127.0.0.1:8080" -> "127.0.0.1",
// "[::1]:8080" -> "::1"; empty when it is malformed.
std::string_view HostName(std::string_view host);

}  // namespace host::web
