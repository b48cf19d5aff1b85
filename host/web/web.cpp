// The web display: one page and one WebSocket, served with Boost.Beast on the
// host's main thread.
//
// The page (host/web/page/, built into the program) draws the PC's screen on
// a canvas and sends the keys typed into it. Each tab gets the screen as the
// picture protocol of web_frames.h: the whole picture once, then only what
// changed. The first tab drives the PC; the others show the screen only, and
// the oldest of them drives once the driving tab goes away. Closing every tab
// leaves the program waiting for a key; the program's end is told to every
// tab before the connections close.
//
// While the program works the screen is looked at once a frame of the
// adapter's refresh; once it waits for a key (twice since the last keys), the
// server sleeps until a tab or the program's end wakes it: nothing polls.
#include "host/web/web.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <utility>  // before Asio: Boost 1.74's Asio misses it under C++20

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "host/shared/font.h"
#include "host/shared/screen_image.h"
#include "host/web/web_frames.h"
#include "host/web/web_gate.h"
#include "host/web/web_keys.h"
#include "pc/frame.h"

extern char** environ;

namespace host {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr auto kFrameInterval = std::chrono::microseconds(1'000'000 / pc::kRetraceHz);
constexpr auto kRequestTimeout = std::chrono::seconds(30);  // a visitor that sends nothing is let go
constexpr auto kGoodbyeTime = std::chrono::seconds(3);      // for the tabs to hear of the program's end
// A modifier held back for a key not yet taken goes up after this at the
// latest, so that keys typed while the program works still arrive.
constexpr auto kLongestHold = std::chrono::milliseconds(250);
constexpr size_t kMaxTabs = 8;
constexpr size_t kMaxInputBytes = 4096;   // a page's message: keys typed at once
constexpr uint32_t kHeaderLimit = 8192;
constexpr const char* kServerName = "Vorlenta";

std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

// The screen at one look, shared by every tab's encoder.
struct Sight {
  uint64_t number = 0;
  pc::Frame frame;
  IndexedImage picture;
};

class WebFrontEnd;

// One tab's WebSocket.
class Tab : public std::enable_shared_from_this<Tab> {
 public:
  Tab(beast::tcp_stream&& stream, WebFrontEnd& owner) : ws_(std::move(stream)), owner_(owner) {}

  void Accept(http::request<http::empty_body> request);
  // A note for the page (JSON), sent after any picture that is due.
  void Tell(std::string note) {
    notes_.push_back(std::move(note));
    Pump();
  }
  // Sends what is due, one message at a time.
  void Pump();
  // Closes once everything due has been sent.
  void Finish() {
    finishing_ = true;
    Pump();
  }
  web::HeldKeys& held() { return held_; }

 private:
  void Read();
  void Write(std::string bytes, bool binary);
  void Gone();

  websocket::stream<beast::tcp_stream> ws_;
  WebFrontEnd& owner_;
  web::PictureEncoder encoder_;
  web::HeldKeys held_;             // keys this tab holds down on the PC
  uint64_t shown_ = 0;             // the look this tab was last sent
  std::deque<std::string> notes_;  // JSON notes not yet sent
  std::string out_;                // the message being written
  beast::flat_buffer in_;
  bool joined_ = false;
  bool writing_ = false;
  bool finishing_ = false;
  bool closing_ = false;
  bool gone_ = false;
};

// One HTTP connection until it asks for the WebSocket.
class Visitor : public std::enable_shared_from_this<Visitor> {
 public:
  Visitor(tcp::socket socket, WebFrontEnd& owner) : stream_(std::move(socket)), owner_(owner) {}
  void Start() { Read(); }

 private:
  void Read() {
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    stream_.expires_after(kRequestTimeout);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->OnRead(ec); });
  }
  void OnRead(beast::error_code ec);
  void Answer(const http::request<http::empty_body>& request, int status, const web::Asset* asset,
              std::string_view reason);
  void Shut() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
  }

  beast::tcp_stream stream_;
  WebFrontEnd& owner_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> parser_;
};

bool IsLoopback(const asio::ip::address& a) { return a.is_loopback(); }

// xdg-open, with its chatter kept off the user's terminal; reaped once done.
void OpenInBrowser(const std::string& url) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(url.c_str()), nullptr};
  pid_t pid = 0;
  int failed = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    std::fprintf(stderr, "vorlenta: --web-open: cannot run xdg-open (%s); open the address by hand\n",
                 std::strerror(failed));
    return;
  }
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
}

class WebFrontEnd final : public FrontEnd {
 public:
  explicit WebFrontEnd(WebOptions options) : options_(std::move(options)), tick_(io_), hold_(io_) {}
  ~WebFrontEnd() override { Close(); }

  bool Open(std::string* error) override {
    font_ = ConsoleFont(error);
    if (font_ == nullptr) return false;
    std::string token;
    if (!web::NewToken(&token, error)) return false;
    beast::error_code ec;
    asio::ip::address address = asio::ip::make_address(options_.address, ec);
    if (ec) {
      *error = "--web-address " + options_.address + ": not an IP address";
      return false;
    }
    tcp::endpoint at(address, options_.port);
    acceptor_.emplace(io_);
    auto fail = [&](const char* what) {
      *error = "cannot " + std::string(what) + " on " + Spelled(address) + ":" + std::to_string(options_.port) +
               ": " + ec.message();
      acceptor_.reset();
      return false;
    };
    if (acceptor_->open(at.protocol(), ec)) return fail("listen");
    acceptor_->set_option(asio::socket_base::reuse_address(true), ec);
    if (acceptor_->bind(at, ec)) return fail("listen");
    if (acceptor_->listen(asio::socket_base::max_listen_connections, ec)) return fail("listen");
    const uint16_t port = acceptor_->local_endpoint(ec).port();
    gate_.emplace(token, address.to_string());
    // Every address includes the loopback one, which the page is opened at.
    std::string shown = address.is_unspecified() ? std::string(kWebLoopbackAddress) : Spelled(address);
    url_ = "http://" + shown + ":" + std::to_string(port) + "/" + token + "/";
    if (!IsLoopback(address))
      std::fprintf(stderr,
                   "vorlenta: warning: listening on %s, not only on this machine: anyone who can reach it and "
                   "learns the address below can watch and drive the PC, unencrypted\n",
                   Spelled(address).c_str());
    std::fprintf(stderr, "vorlenta: the screen is at %s\n", url_.c_str());
    std::fflush(stderr);
    if (options_.open) OpenInBrowser(url_);
    AcceptNext();
    return true;
  }

  bool Run(const FrameSource& screen, KeySink& keys, const std::atomic<bool>& finished) override {
    screen_ = &screen;
    keys_.store(&keys);
    busy_ = true;
    Tick();
    // Until ProgramStopped stops the loop (its stop waits in the queue if it
    // came first).
    (void)finished;
    io_.run();
    Look();
    return false;
  }

  // An atomic wait on `finished` would not do: this module's C++ library
  // keeps waiters of its own, which the host's notify never reaches.
  void ProgramStopped(int status) override {
    status_.store(status);
    stopped_.store(true);
    asio::post(io_, [this] { io_.stop(); });
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (acceptor_) {
      beast::error_code ignored;
      acceptor_->close(ignored);
    }
    tick_.cancel();
    hold_.cancel();
    if (tabs_.empty()) return;
    ending_ = true;
    std::string note = stopped_.load() ? "{\"type\":\"ended\",\"status\":" + std::to_string(status_.load()) + "}"
                                       : std::string("{\"type\":\"ended\"}");
    for (const std::shared_ptr<Tab>& tab : std::vector<std::shared_ptr<Tab>>(tabs_)) {
      tab->Tell(note);
      tab->Finish();
    }
    io_.restart();
    io_.run_for(kGoodbyeTime);
  }

  void ProgramWaits() override {
    waits_.fetch_add(1);
    // Waiting with nothing on its way: the program has taken the keys sent.
    KeySink* keys = keys_.load();
    if (keys == nullptr || !awaiting_.load()) return;
    const uint64_t sends = sends_.load();
    if (keys->Pending() || !awaiting_.exchange(false)) return;
    asio::post(io_, [this, sends] {
      if (sends == sends_.load()) {
        pacer_.Taken();
        hold_.cancel();
      }
      PumpKeys();
    });
  }

  // ---- for the connections ----
  const web::Gate& gate() const { return *gate_; }
  std::shared_ptr<const Sight> latest() const { return latest_; }
  bool Full() const { return tabs_.size() >= kMaxTabs || ending_; }

  void Upgrade(beast::tcp_stream&& stream, http::request<http::empty_body> request) {
    std::make_shared<Tab>(std::move(stream), *this)->Accept(std::move(request));
  }

  void Join(const std::shared_ptr<Tab>& tab) {
    tabs_.push_back(tab);
    tab->Tell(RoleNote(tabs_.size() == 1));
  }

  void Leave(Tab* tab) {
    bool was_driver = !tabs_.empty() && tabs_.front().get() == tab;
    std::erase_if(tabs_, [tab](const std::shared_ptr<Tab>& t) { return t.get() == tab; });
    if (was_driver && !ending_) {
      // What it typed goes in whole, then every key it holds goes up.
      std::vector<uint8_t> rest;
      do {
        pacer_.Taken();
        std::vector<uint8_t> bytes = pacer_.Next();
        rest.insert(rest.end(), bytes.begin(), bytes.end());
      } while (pacer_.Holding());
      pacer_.Taken();
      hold_.cancel();
      std::vector<uint8_t> release = tab->held().ReleaseAll();
      rest.insert(rest.end(), release.begin(), release.end());
      if (!rest.empty()) SendKeys(rest);
      awaiting_.store(false);
      if (!tabs_.empty()) tabs_.front()->Tell(RoleNote(true));
    }
    if (ending_ && tabs_.empty()) io_.stop();
  }

  void Input(Tab* tab, const std::vector<uint8_t>& message) {
    KeySink* keys = keys_.load();
    if (ending_ || keys == nullptr || tabs_.empty() || tabs_.front().get() != tab || message.empty()) return;
    if (message[0] == web::kKeysInput && message.size() > 1) {
      std::vector<uint8_t> codes(message.begin() + 1, message.end());
      tab->held().Note(codes);
      pacer_.Add(codes);
      PumpKeys();
    } else if (message[0] == web::kLocksInput && message.size() == 3) {
      keys->SyncLocks(message[1] != 0, message[2] != 0);
      KeysWentIn();
    }
  }

 private:
  static std::string Spelled(const asio::ip::address& a) {
    return a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
  }
  static std::string RoleNote(bool driver) {
    return std::string("{\"type\":\"role\",\"role\":\"") + (driver ? "driver" : "viewer") + "\"}";
  }

  void AcceptNext() {
    acceptor_->async_accept([this](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == asio::error::operation_aborted || !acceptor_ || !acceptor_->is_open()) return;
      } else {
        std::make_shared<Visitor>(std::move(socket), *this)->Start();
      }
      AcceptNext();
    });
  }

  void SendKeys(const std::vector<uint8_t>& codes) {
    keys_.load()->Send(codes);
    sends_.fetch_add(1);
    KeysWentIn();
  }

  // Sends what the pacer lets go; a modifier it holds back goes up once the
  // program has taken the key, or after kLongestHold.
  void PumpKeys() {
    std::vector<uint8_t> bytes = pacer_.Next();
    if (!bytes.empty()) SendKeys(bytes);
    awaiting_.store(pacer_.Awaiting());
    if (!bytes.empty() && pacer_.Awaiting()) {
      hold_.expires_after(kLongestHold);
      hold_.async_wait([this](beast::error_code ec) {
        if (ec) return;
        pacer_.Taken();
        PumpKeys();
      });
    }
  }

  // Watch the screen until the program has waited twice since: one wait
  // may have begun before the keys went in.
  void KeysWentIn() {
    waits_at_send_ = waits_.load();
    if (busy_) return;
    busy_ = true;
    Tick();
  }

  void Tick() {
    const uint64_t waits = waits_.load();
    Look();
    if (waits >= waits_at_send_ + 2) busy_ = false;
    if (!busy_) return;
    tick_.expires_after(kFrameInterval);
    tick_.async_wait([this](beast::error_code ec) {
      if (!ec) Tick();
    });
  }

  // Takes the screen; every tab is sent what changed.
  void Look() {
    if (screen_ == nullptr) return;
    pc::Frame frame = screen_->Snapshot();
    if (latest_ && frame.changes == latest_->frame.changes) return;
    auto look = std::make_shared<Sight>();
    look->number = ++looks_;
    look->picture = FrameToIndexed(frame, *font_);
    look->frame = std::move(frame);
    latest_ = std::move(look);
    for (const std::shared_ptr<Tab>& tab : std::vector<std::shared_ptr<Tab>>(tabs_)) tab->Pump();
  }

  asio::io_context io_;  // first in, last out: the connections' handlers die with it
  WebOptions options_;
  std::optional<tcp::acceptor> acceptor_;
  std::optional<web::Gate> gate_;
  std::string url_;
  const Font* font_ = nullptr;
  std::vector<std::shared_ptr<Tab>> tabs_;  // in the order they came; the first drives
  std::shared_ptr<const Sight> latest_;
  uint64_t looks_ = 0;
  asio::steady_timer tick_;
  bool busy_ = false;                    // the screen may still change: look at every frame
  std::atomic<uint64_t> waits_{0};       // the program's waits for a key so far
  uint64_t waits_at_send_ = 0;           // ... when keys last went in
  const FrameSource* screen_ = nullptr;
  std::atomic<KeySink*> keys_{nullptr};  // read by ProgramWaits on the program's thread
  web::KeyPacer pacer_;                  // the driving tab's keys on their way in
  asio::steady_timer hold_;              // ... a modifier held back no longer than this
  std::atomic<bool> awaiting_{false};    // ... for a key the program has not taken yet
  std::atomic<uint64_t> sends_{0};       // keys sent so far
  std::atomic<bool> stopped_{false};     // the program has ended
  std::atomic<int> status_{0};           // ... with this exit status
  bool ending_ = false;                  // telling the tabs of the end
  bool closed_ = false;
};

// ---- Visitor ----

void Visitor::OnRead(beast::error_code ec) {
  if (ec) {
    Shut();
    return;
  }
  http::request<http::empty_body> request = parser_->release();
  web::Request r;
  r.method = View(request.method_string());
  r.target = View(request.target());
  // Two Host headers name no one address.
  if (request.count(http::field::host) == 1) r.host = View(request[http::field::host]);
  r.origin = View(request[http::field::origin]);
  r.websocket = websocket::is_upgrade(request);
  web::Verdict verdict = owner_.gate().Check(r);
  if (verdict.status == 200 && verdict.socket) {
    if (owner_.Full()) {
      Answer(request, 503, nullptr, "Too many tabs are open on this viewer");
      return;
    }
    owner_.Upgrade(std::move(stream_), std::move(request));
    return;
  }
  Answer(request, verdict.status, verdict.asset, verdict.reason);
}

void Visitor::Answer(const http::request<http::empty_body>& request, int status, const web::Asset* asset,
                     std::string_view reason) {
  auto response = std::make_shared<http::response<http::string_body>>();
  response->version(request.version());
  response->result(static_cast<unsigned>(status));
  response->set(http::field::server, kServerName);
  response->set("Content-Security-Policy", std::string(web::kContentSecurityPolicy));
  response->set("X-Content-Type-Options", "nosniff");
  response->set("X-Frame-Options", "DENY");
  response->set("Referrer-Policy", "no-referrer");
  response->set("Cross-Origin-Opener-Policy", "same-origin");
  response->set("Cross-Origin-Resource-Policy", "same-origin");
  response->set(http::field::cache_control, "no-store");
  if (asset != nullptr) {
    response->set(http::field::content_type, std::string(asset->content_type));
    response->body().assign(asset->body.data(), asset->body.size());
    response->keep_alive(request.keep_alive());
  } else {
    response->set(http::field::content_type, "text/plain; charset=utf-8");
    response->body() = std::string(reason) + "\n";
    response->keep_alive(false);
  }
  response->prepare_payload();
  http::async_write(stream_, *response, [self = shared_from_this(), response](beast::error_code ec, size_t) {
    if (ec || !response->keep_alive()) {
      self->Shut();
      return;
    }
    self->Read();
  });
}

// ---- Tab ----

void Tab::Accept(http::request<http::empty_body> request) {
  beast::get_lowest_layer(ws_).expires_never();
  ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  websocket::permessage_deflate deflate;
  deflate.server_enable = true;
  ws_.set_option(deflate);
  ws_.read_message_max(kMaxInputBytes);
  ws_.set_option(websocket::stream_base::decorator(
      [](websocket::response_type& response) { response.set(http::field::server, kServerName); }));
  ws_.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return;
    self->joined_ = true;
    self->owner_.Join(self);
    self->Read();
  });
}

void Tab::Pump() {
  if (writing_ || closing_ || gone_ || !joined_) return;
  if (std::shared_ptr<const Sight> look = owner_.latest(); look && look->number != shown_) {
    shown_ = look->number;
    std::vector<uint8_t> bytes = encoder_.Encode(look->frame, look->picture);
    if (!bytes.empty()) {
      Write(std::string(bytes.begin(), bytes.end()), true);
      return;
    }
  }
  if (!notes_.empty()) {
    std::string note = std::move(notes_.front());
    notes_.pop_front();
    Write(std::move(note), false);
    return;
  }
  if (finishing_) {
    closing_ = true;
    ws_.async_close(websocket::close_reason(websocket::close_code::normal, "the program has ended"),
                    [self = shared_from_this()](beast::error_code) { self->Gone(); });
  }
}

void Tab::Write(std::string bytes, bool binary) {
  writing_ = true;
  out_ = std::move(bytes);
  ws_.binary(binary);
  ws_.async_write(asio::buffer(out_), [self = shared_from_this()](beast::error_code ec, size_t) {
    self->writing_ = false;
    if (ec) {
      self->Gone();
      return;
    }
    self->Pump();
  });
}

void Tab::Read() {
  ws_.async_read(in_, [self = shared_from_this()](beast::error_code ec, size_t) {
    if (ec) {
      self->Gone();
      return;
    }
    if (self->ws_.got_binary()) {
      auto data = self->in_.cdata();
      const uint8_t* p = static_cast<const uint8_t*>(data.data());
      self->owner_.Input(self.get(), std::vector<uint8_t>(p, p + data.size()));
    }
    self->in_.consume(self->in_.size());
    self->Read();
  });
}

void Tab::Gone() {
  if (gone_) return;
  gone_ = true;
  if (joined_) owner_.Leave(this);
}

}  // namespace

std::unique_ptr<FrontEnd> MakeWebFrontEnd(const WebOptions& options) {
  return std::make_unique<WebFrontEnd>(options);
}

}  // namespace host
