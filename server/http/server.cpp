#include "http/server.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/envelope.h"
#include "http/url.h"

namespace quillbay::server::http {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace wire = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
// Bound to its io_context's own executor type rather than a type-erased one, which was
// copied and destroyed several times per request.
using Stream = beast::basic_stream<tcp, asio::io_context::executor_type>;

constexpr std::size_t kHeaderLimit = 16 * 1024;
// Bounds both a slow client's request and how long an idle keep-alive connection stays open.
constexpr auto kReadTimeout = std::chrono::seconds(30);
constexpr auto kWriteTimeout = std::chrono::seconds(30);
// After answering and half-closing, unread input is drained this long so that closing
// does not reset the connection before the client has read the answer.
constexpr auto kLingerTimeout = std::chrono::seconds(2);
constexpr auto kShutdownGrace = std::chrono::seconds(10);
constexpr auto kShutdownPoll = std::chrono::milliseconds(50);
constexpr auto kAcceptRetry = std::chrono::milliseconds(100);

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

class Session;

// Reading requests are answered on the connection's network thread: their handlers are short
// database reads, and handing them to the pool and back cost more than running them (two
// thread wake-ups per request). Other methods may block for long (PIN hashing, reading an
// uploaded PDF) and go to the request-handler pool, so they never hold up network I/O.
bool answered_inline(const Request& request) {
  return request.method == "GET" || request.method == "HEAD" || request.method == "OPTIONS";
}

std::string peer_address(Stream& stream) {
  beast::error_code ec;
  return stream.socket().remote_endpoint(ec).address().to_string();
}

// One io_context per network thread, each run by that thread alone, so that a connection's
// completions never wake another thread nor contend for a shared queue.
std::vector<std::unique_ptr<asio::io_context>> network_contexts(unsigned threads) {
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  for (unsigned i = 0; i < std::max(1u, threads); ++i) {
    contexts.push_back(std::make_unique<asio::io_context>(1));
  }
  return contexts;
}

}  // namespace

class Server::Impl {
 public:
  explicit Impl(ServerOptions opts)
      : options(opts),
        network(network_contexts(opts.threads)),
        control(asio::make_strand(*network.front())),
        acceptor(control),
        signals(control, SIGINT, SIGTERM),
        retry_timer(control),
        shutdown_timer(control),
        workers(opts.threads) {}

  void accept();
  void begin_shutdown();
  void watch_shutdown(Clock::time_point deadline);
  // Called from Session's constructor and destructor (any thread).
  bool add_session(const std::shared_ptr<Session>& session);
  void remove_session(Session* session);

  const ServerOptions options;
  RequestHandler handler;  // set before the first accept, read-only afterwards
  std::vector<Mount> mounts;  // likewise

  // Declared before the io_context: sessions still queued in it when it is destroyed
  // unregister themselves here.
  std::mutex sessions_mutex;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;  // guarded by sessions_mutex
  bool stopping = false;                                          // guarded by sessions_mutex

  std::vector<std::unique_ptr<asio::io_context>> network;
  // Runs on the first network thread. Owns the acceptor, the signals, the timers and the
  // members below.
  asio::strand<asio::io_context::executor_type> control;
  tcp::acceptor acceptor;
  asio::signal_set signals;
  asio::steady_timer retry_timer;
  asio::steady_timer shutdown_timer;
  bool stopped = false;
  std::size_t next_network = 0;  // where the next connection goes, round-robin
  // Keeps every network thread running, idle or not, until shutdown is over.
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> keep_running;
  asio::thread_pool workers;
};

namespace {

// One client connection. Its members are used only on its network thread (the one running
// the stream's io_context); handlers run there or on the worker pool, which posts the
// answer back.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Stream::socket_type socket, Server::Impl& server)
      : stream_(std::move(socket)), server_(server), remote_address_(peer_address(stream_)) {}
  ~Session() { server_.remove_session(this); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->read_request(); });
  }

  // Ends the connection after the request in flight, at once when idle. Thread-safe.
  void stop() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] {
      self->stopping_ = true;
      if (self->reading_ && self->buffer_.size() == 0 && !self->parser_->got_some()) {
        self->stream_.cancel();
      }
    });
  }

 private:
  void read_request() {
    if (stopping_) return close();
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(server_.options.max_body_bytes);
    version_ = 11;
    head_ = false;
    method_ = "-";
    path_ = "-";
    reading_ = true;
    stream_.expires_after(kReadTimeout);
    wire::async_read_header(stream_, buffer_, *parser_,
                            beast::bind_front_handler(&Session::on_header, shared_from_this()));
  }

  void on_header(beast::error_code ec, std::size_t /*bytes*/) {
    if (ec) return on_read_error(ec);
    started_ = Clock::now();
    const auto& request = parser_->get();
    version_ = request.version();
    method_ = std::string(request.method_string());
    if (!beast::iequals(request[wire::field::expect], "100-continue")) {
      // Without a body the request is complete; a read would only queue another turn.
      if (parser_->is_done()) return on_read({}, 0);
      return read_body();
    }
    // The client holds the body back until told to go on (it was not refused above).
    continue_.emplace(wire::status::continue_, version_);
    wire::async_write(stream_, *continue_,
                      [self = shared_from_this()](beast::error_code write_ec, std::size_t) {
                        if (write_ec) return self->close();
                        self->read_body();
                      });
  }

  void read_body() {
    wire::async_read(stream_, buffer_, *parser_,
                     beast::bind_front_handler(&Session::on_read, shared_from_this()));
  }

  void on_read(beast::error_code ec, std::size_t /*bytes*/) {
    reading_ = false;
    if (ec) return on_read_error(ec);
    auto& message = parser_->get();
    keep_alive_ = message.keep_alive();
    head_ = message.method() == wire::verb::head;

    auto target = parse_target(message.target());
    if (!target) return send(error(400, "malformed request target"), false);
    path_ = target->path;

    Request request;
    request.method = method_;
    request.path = std::move(target->path);
    request.query = std::move(target->query);
    for (const auto& field : message) {
      request.headers.emplace_back(lower(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());
    request.remote_address = remote_address_;

    if (const Mount* mount = find_mount(request.path)) {
      if (beast::websocket::is_upgrade(message)) {
        spdlog::info("upgrade method={} path={}", method_, path_);
        stream_.expires_never();
        mount->on_upgrade(std::move(request), tcp::socket(stream_.release_socket()));
        return;  // the connection is the mount's now
      }
      mount->on_request(std::move(request), [self = shared_from_this()](Response response) {
        asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
          self->send(std::move(response), self->keep_alive_);
        });
      });
      return;
    }

    if (answered_inline(request)) return send(answer(std::move(request)), keep_alive_);
    asio::post(server_.workers, [self = shared_from_this(),
                                 request = std::move(request)]() mutable {
      Response response = self->answer(std::move(request));
      asio::post(self->stream_.get_executor(), [self, response = std::move(response)]() mutable {
        self->send(std::move(response), self->keep_alive_);
      });
    });
  }

  // Runs on the connection's network thread or on a request-handler thread.
  Response answer(Request request) const {
    try {
      return server_.handler(std::move(request));
    } catch (...) {
      return error(500, "internal server error");
    }
  }

  const Mount* find_mount(std::string_view path) const {
    for (const auto& mount : server_.mounts) {
      if (path.starts_with(mount.path_prefix)) return &mount;
    }
    return nullptr;
  }

  void on_read_error(beast::error_code ec) {
    reading_ = false;
    if (!parser_->is_header_done()) started_ = Clock::now();
    // Whatever of the request line was parsed, for the log line.
    if (const auto& message = parser_->get(); !message.method_string().empty()) {
      method_ = std::string(message.method_string());
      path_ = std::string(message.target().substr(0, message.target().find('?')));
    }
    if (ec.category() != wire::make_error_code(wire::error::bad_method).category() ||
        ec == wire::error::end_of_stream || ec == wire::error::partial_message) {
      return close();  // the client went away, timed out, or shutdown cancelled the read
    }
    if (ec == wire::error::body_limit) {
      return send(error(413, "request body too large (limit " +
                                 std::to_string(server_.options.max_body_bytes) + " bytes)"),
                  false);
    }
    if (ec == wire::error::header_limit)
      return send(error(431, "request headers too large"), false);
    send(error(400, "malformed request: " + ec.message()), false);
  }

  // Writes the status line and headers (kept in a reused buffer) and the body in one go.
  void send(Response answer, bool keep_alive) {
    status_ = answer.status;
    keep_alive_ = keep_alive && !stopping_;
    header_text_.clear();
    header_text_ += "HTTP/";
    header_text_ += static_cast<char>('0' + version_ / 10 % 10);
    header_text_ += '.';
    header_text_ += static_cast<char>('0' + version_ % 10);
    header_text_ += ' ';
    header_text_ += std::to_string(answer.status);
    header_text_ += ' ';
    header_text_ += wire::obsolete_reason(static_cast<wire::status>(answer.status));
    header_text_ += "\r\n";
    for (const auto& [name, value] : answer.headers) {
      if (iequals(name, "Content-Length") || iequals(name, "Connection")) continue;
      header_text_.append(name).append(": ").append(value).append("\r\n");
    }
    // HTTP/1.1 keeps the connection unless told otherwise; HTTP/1.0 closes unless told.
    if (version_ >= 11 && !keep_alive_) header_text_ += "Connection: close\r\n";
    if (version_ < 11 && keep_alive_) header_text_ += "Connection: keep-alive\r\n";
    // For HEAD, the length of the answer a GET would have had.
    header_text_.append("Content-Length: ").append(std::to_string(answer.body.size()));
    header_text_ += "\r\n\r\n";
    body_ = head_ ? std::string() : std::move(answer.body);

    stream_.expires_after(kWriteTimeout);
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(header_text_),
                                                    asio::buffer(body_)};
    asio::async_write(stream_, buffers,
                      beast::bind_front_handler(&Session::on_write, shared_from_this()));
  }

  void on_write(beast::error_code ec, std::size_t /*bytes*/) {
    const auto elapsed = std::chrono::duration<double, std::milli>(Clock::now() - started_);
    // Never the query string, headers or body: they may carry tokens and personal data.
    spdlog::info("request method={} path={} status={} duration_ms={:.1f}", method_, path_, status_,
                 elapsed.count());
    body_ = {};
    if (ec) return close();
    if (!keep_alive_) return linger_close();
    read_request();
  }

  void linger_close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.expires_after(kLingerTimeout);
    drain();
  }

  void drain() {
    stream_.async_read_some(asio::buffer(drain_buffer_),
                            [self = shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) return self->close();
                              self->drain();
                            });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
  }

  Stream stream_;
  Server::Impl& server_;
  beast::flat_buffer buffer_;
  std::optional<wire::request_parser<wire::string_body>> parser_;
  std::optional<wire::response<wire::empty_body>> continue_;
  std::string header_text_;  // of the answer being written
  std::string body_;         // likewise
  std::array<char, 4096> drain_buffer_{};
  Clock::time_point started_ = Clock::now();
  unsigned version_ = 11;
  bool keep_alive_ = false;  // the client's wish; once answering, whether the connection stays
  bool head_ = false;
  bool reading_ = false;   // waiting for a request
  bool stopping_ = false;  // the server is shutting down
  int status_ = 0;
  std::string method_;  // for the log line
  std::string path_;    // for the log line
  // The peer does not change over a connection; asked once rather than per request.
  const std::string remote_address_;
};

}  // namespace

bool Server::Impl::add_session(const std::shared_ptr<Session>& session) {
  std::lock_guard lock(sessions_mutex);
  if (stopping) return false;
  sessions.emplace(session.get(), session);
  return true;
}

void Server::Impl::remove_session(Session* session) {
  std::lock_guard lock(sessions_mutex);
  sessions.erase(session);
}

void Server::Impl::accept() {
  auto& context = *network[next_network++ % network.size()];
  acceptor.async_accept(context.get_executor(), [this](beast::error_code ec,
                                                       Stream::socket_type socket) {
    if (stopped) return;
    if (ec) {
      // Typically out of file descriptors: wait a little rather than spin.
      spdlog::warn("accept failed error=\"{}\"", ec.message());
      retry_timer.expires_after(kAcceptRetry);
      retry_timer.async_wait([this](beast::error_code wait_ec) {
        if (!wait_ec) accept();
      });
      return;
    }
    auto session = std::make_shared<Session>(std::move(socket), *this);
    if (add_session(session)) session->start();
    accept();
  });
}

void Server::Impl::begin_shutdown() {
  if (stopped) return;
  stopped = true;
  beast::error_code ignored;
  acceptor.close(ignored);
  signals.cancel(ignored);
  retry_timer.cancel();
  std::vector<std::shared_ptr<Session>> live;
  {
    std::lock_guard lock(sessions_mutex);
    stopping = true;
    for (auto& [raw, weak] : sessions) {
      if (auto session = weak.lock()) live.push_back(std::move(session));
    }
  }
  spdlog::info("shutting down open_connections={}", live.size());
  for (const auto& mount : mounts) {
    if (mount.on_shutdown) mount.on_shutdown();
  }
  for (const auto& session : live) session->stop();
  live.clear();
  watch_shutdown(Clock::now() + kShutdownGrace);
}

// Keeps the io_context running while connections finish; gives up at the deadline.
void Server::Impl::watch_shutdown(Clock::time_point deadline) {
  {
    std::lock_guard lock(sessions_mutex);
    if (sessions.empty()) {
      keep_running.clear();
      return;
    }
  }
  if (Clock::now() >= deadline) {
    spdlog::warn("shutdown grace period over; abandoning open connections");
    for (auto& context : network) context->stop();
    return;
  }
  shutdown_timer.expires_after(kShutdownPoll);
  shutdown_timer.async_wait([this, deadline](beast::error_code ec) {
    if (!ec) watch_shutdown(deadline);
  });
}

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(options)) {}

Server::~Server() = default;

Status Server::listen(const std::string& host, std::uint16_t port) {
  beast::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  const std::string where = host + ":" + std::to_string(port);
  if (ec) return Error{"listen on " + where + ": " + ec.message()};
  const tcp::endpoint endpoint(address, port);
  auto& acceptor = impl_->acceptor;
  if (acceptor.open(endpoint.protocol(), ec); !ec) {
    acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  }
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Error{"listen on " + where + ": " + ec.message()};
  return {};
}

std::uint16_t Server::port() const {
  beast::error_code ec;
  return impl_->acceptor.local_endpoint(ec).port();
}

void Server::mount(Mount mount) { impl_->mounts.push_back(std::move(mount)); }

void Server::run(RequestHandler handler) {
  Impl& impl = *impl_;
  impl.handler = std::move(handler);
  for (auto& context : impl.network) impl.keep_running.push_back(asio::make_work_guard(*context));
  asio::dispatch(impl.control, [&impl] {
    impl.signals.async_wait([&impl](beast::error_code ec, int signal) {
      if (ec) return;
      spdlog::info("signal received signal={}", signal);
      impl.begin_shutdown();
    });
    impl.accept();
  });

  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < impl.network.size(); ++i) {
    threads.emplace_back([&context = *impl.network[i]] { context.run(); });
  }
  impl.network.front()->run();
  for (auto& thread : threads) thread.join();
  impl.workers.join();
}

void Server::stop() {
  asio::post(impl_->control, [impl = impl_.get()] { impl->begin_shutdown(); });
}

}  // namespace quillbay::server::http
