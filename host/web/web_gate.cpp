#include "host/web/web_gate.h"

#include <sys/random.h>

#include <arpa/inet.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace host::web {

// Made at build time from host/web/page/.
extern const Asset kPageAssets[];
extern const size_t kPageAssetCount;

namespace {

constexpr size_t kTokenBytes = 16;
constexpr std::string_view kSocketName = "socket";
constexpr std::string_view kIndexName = "index.html";

// The same time whatever the first difference, so that timing tells nothing
// of the token.
bool SameSecret(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

bool IsAddressLiteral(std::string_view name) {
  std::string text(name);
  unsigned char buffer[16];
  return inet_pton(AF_INET, text.c_str(), buffer) == 1 || inet_pton(AF_INET6, text.c_str(), buffer) == 1;
}

Verdict Refuse(int status, std::string_view reason) {
  Verdict v;
  v.status = status;
  v.reason = reason;
  return v;
}

}  // namespace

bool NewToken(std::string* token, std::string* error) {
  unsigned char bytes[kTokenBytes];
  size_t got = 0;
  while (got < sizeof bytes) {
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      *error = std::string("no random numbers for the page's token: ") + std::strerror(errno);
      return false;
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  token->clear();
  for (unsigned char b : bytes) {
    token->push_back(kHex[b >> 4]);
    token->push_back(kHex[b & 0x0F]);
  }
  return true;
}

const Asset* FindAsset(std::string_view name) {
  for (size_t i = 0; i < kPageAssetCount; ++i)
    if (kPageAssets[i].name == name) return &kPageAssets[i];
  return nullptr;
}

std::string_view HostName(std::string_view host) {
  if (host.empty()) return {};
  if (host.front() == '[') {
    size_t close = host.find(']');
    if (close == std::string_view::npos) return {};
    std::string_view rest = host.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return {};
    return host.substr(1, close - 1);
  }
  size_t colon = host.find(':');
  if (colon != std::string_view::npos && host.find(':', colon + 1) != std::string_view::npos) return {};
  return host.substr(0, colon);
}

Gate::Gate(std::string token, std::string bound_address)
    : token_(std::move(token)), bound_address_(std::move(bound_address)) {
  any_address_ = bound_address_ == "0.0.0.0" || bound_address_ == "::";
}

bool Gate::HostNamesUs(std::string_view host) const {
  std::string_view name = HostName(host);
  if (name.empty()) return false;
  if (any_address_) return IsAddressLiteral(name);
  return EqualNoCase(name, bound_address_);
}

Verdict Gate::Check(const Request& request) const {
  // "/TOKEN/NAME", the query left off.
  std::string_view path = request.target.substr(0, request.target.find('?'));
  if (path.size() < token_.size() + 2 || path[0] != '/' || path[token_.size() + 1] != '/' ||
      !SameSecret(path.substr(1, token_.size()), token_))
    return Refuse(404, "Not found");
  std::string_view name = path.substr(token_.size() + 2);
  if (!HostNamesUs(request.host)) return Refuse(421, "This server answers only to the address it was started on");
  if (request.method != "GET" && request.method != "HEAD") return Refuse(405, "Only GET");
  if (name == kSocketName) {
    if (!request.websocket) return Refuse(426, "A WebSocket only");
    // The page's own origin is the address its tab used, which the Host header names.
    std::string own = "http://" + std::string(request.host);
    if (!EqualNoCase(request.origin, own)) return Refuse(403, "Only the page itself may connect");
    Verdict v;
    v.status = 200;
    v.socket = true;
    return v;
  }
  if (request.websocket) return Refuse(404, "Not found");
  const Asset* asset = FindAsset(name.empty() ? kIndexName : name);
  if (asset == nullptr) return Refuse(404, "Not found");
  Verdict v;
  v.status = 200;
  v.asset = asset;
  return v;
}

}  // namespace host::web
