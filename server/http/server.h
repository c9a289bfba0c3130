#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "common/result.h"
#include "http/message.h"

// The HTTP/1.1 listener: asynchronous network I/O on a few threads, each serving its own
// connections. Reading requests (GET, HEAD, OPTIONS) are answered right there; the others,
// which may block for long (PIN hashing, reading an uploaded PDF), on a separate pool so that
// they stall no connection.
namespace quillbay::server::http {

// Answers one parsed request: a GET, HEAD or OPTIONS request on the connection's network
// thread (so it must only do short work, such as a few database reads), any other on a
// request-handler thread. Should not throw (an escaping exception becomes a 500 answer).
using RequestHandler = std::function<Response(Request)>;

// Sends the answer to a request served by a Mount. Call it once, from any thread.
using Reply = std::function<void(Response)>;

// A component that serves every path under a prefix itself, outside the request-handler
// pool (the realtime library at "/socket.io/"): it may park a request and answer later
// (long-polling), and it takes over the connection of a WebSocket upgrade.
struct Mount {
  std::string path_prefix;  // e.g. "/socket.io/"; matched against the still-encoded path
  // A plain request. Runs on the connection's network thread: must not block.
  std::function<void(Request, Reply)> on_request;
  // A WebSocket upgrade request; the socket, its HTTP request consumed, is now the
  // callee's. Runs on the connection's network thread: must not block.
  std::function<void(Request, boost::asio::ip::tcp::socket)> on_upgrade;
  // Called once when the listener begins shutting down, so that parked requests are
  // answered and taken-over connections closed. May be empty.
  std::function<void()> on_shutdown;
};

struct ServerOptions {
  unsigned threads = 2;  // network threads, and as many request-handler threads
  std::size_t max_body_bytes = std::size_t{11} << 20;  // larger bodies get 413
};

class Server {
 public:
  explicit Server(ServerOptions options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds `host` (an IP address) and `port` (0 picks a free one) and starts listening.
  Status listen(const std::string& host, std::uint16_t port);

  // The port bound by listen().
  std::uint16_t port() const;

  // Hands the requests under `mount.path_prefix` to `mount`. Call before run().
  void mount(Mount mount);

  // Serves requests with `handler` until SIGINT, SIGTERM or stop(); then stops accepting,
  // closes idle connections, lets requests in flight finish (for a bounded time) and
  // returns. Call once, after a successful listen().
  void run(RequestHandler handler);

  // Begins the shutdown described at run(). Thread-safe; later calls do nothing.
  void stop();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillbay::server::http
