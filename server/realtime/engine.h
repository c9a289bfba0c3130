#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "http/message.h"
#include "http/server.h"
#include "realtime/engine_packet.h"
#include "realtime/options.h"

// The Engine.IO 4 server: handshake, long-polling and WebSocket transports, the upgrade
// between them and the heartbeat. It knows nothing of Socket.IO: each connection hands its
// messages to a ConnectionObserver (the Socket.IO layer) created for it.
namespace quillbay::server::realtime {

using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;

class WebSocketTransport;

// A fresh unguessable id (20 URL-safe characters), for connections and sockets.
std::string random_id();

// The first HTTP request of a connection, as the Socket.IO layer shows it to applications.
struct ConnectionRequest {
  std::map<std::string, std::string> query;
  std::vector<http::Header> headers;  // lower-case names
  std::string remote_address;
};

// Receives what happens on one connection; every call comes on the connection's strand.
class ConnectionObserver {
 public:
  virtual ~ConnectionObserver() = default;
  // A message packet (text, or binary when packet.binary).
  virtual void on_message(EnginePacket packet) = 0;
  // The connection is closed (called once; later sends are dropped).
  virtual void on_close(const std::string& reason) = 0;
};

class Engine;

// One Engine.IO connection (one sid). All members belong to its strand; the public
// functions may be called from any thread.
class EngineConnection : public std::enable_shared_from_this<EngineConnection> {
 public:
  EngineConnection(Engine& engine, std::string id, Strand strand, ConnectionRequest request);
  ~EngineConnection();
  EngineConnection(const EngineConnection&) = delete;
  EngineConnection& operator=(const EngineConnection&) = delete;

  const std::string& id() const { return id_; }
  const Strand& strand() const { return strand_; }
  const ConnectionRequest& request() const { return request_; }

  // Queues messages, in order, for the client. Must be called on the strand.
  void send(std::vector<EnginePacket> packets);
  // Closes the connection with `reason` given to the observer. When `flush`, packets
  // already queued are still delivered over a WebSocket. Must be called on the strand.
  void close(const std::string& reason, bool flush = false);
  bool closed() const { return closed_; }

 private:
  friend class Engine;
  friend class WebSocketTransport;

  enum class Transport { kPolling, kWebSocket };

  // Started by the engine once the handshake is answered.
  void start(Transport transport, std::shared_ptr<ConnectionObserver> observer,
             std::shared_ptr<WebSocketTransport> socket);
  void on_poll(http::Reply reply);
  void on_post(const std::string& body, http::Reply reply);
  void on_packet(EnginePacket packet);
  void attach_probe(std::shared_ptr<WebSocketTransport> probe);
  // From a WebSocket transport: a decoded frame, or its end.
  void on_frame(WebSocketTransport& from, EnginePacket packet);
  void on_socket_closed(WebSocketTransport& from, bool error);
  void flush_poll();
  void schedule_ping();
  std::size_t buffered_bytes() const;

  Engine& engine_;
  const std::string id_;
  const Strand strand_;
  const ConnectionRequest request_;

  Transport transport_ = Transport::kPolling;
  std::shared_ptr<ConnectionObserver> observer_;
  bool closed_ = false;
  // Long-polling: a parked GET, and the packets waiting for the next one.
  std::optional<http::Reply> parked_poll_;
  std::vector<EnginePacket> outbox_;
  std::size_t outbox_bytes_ = 0;
  // WebSocket: the transport in use, and one being probed for the upgrade.
  std::shared_ptr<WebSocketTransport> socket_;
  std::shared_ptr<WebSocketTransport> probe_;
  bool probed_ = false;  // the probe answered "probe": pending polls get a noop
  boost::asio::steady_timer heartbeat_timer_;
  unsigned heartbeat_round_ = 0;  // tells a stale timer completion from the current one
  bool awaiting_pong_ = false;
  boost::asio::steady_timer upgrade_timer_;
};

// Serves Engine.IO requests handed over by the HTTP listener, on threads of its own.
class Engine {
 public:
  using ObserverFactory =
      std::function<std::shared_ptr<ConnectionObserver>(const std::shared_ptr<EngineConnection>&)>;

  // `make_observer` is called on the new connection's strand for each connection.
  Engine(Options options, ObserverFactory make_observer);
  // Closes every connection and joins the threads.
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // A long-polling request (or a bad one). Any thread; does not block.
  void handle_request(http::Request request, http::Reply reply);
  // A WebSocket upgrade request on `socket`. Any thread; does not block.
  void handle_upgrade(http::Request request, boost::asio::ip::tcp::socket socket);
  // Closes every connection with the reason "server shutting down". Thread-safe.
  void shutdown();

  const Options& options() const { return options_; }
  // The CORS headers for a request from `origin` (none when it is not allowed).
  std::vector<http::Header> cors_headers(std::string_view origin) const;

 private:
  friend class EngineConnection;
  std::shared_ptr<EngineConnection> find(const std::string& sid);
  void forget(const std::string& sid);
  std::shared_ptr<EngineConnection> open(Strand strand, ConnectionRequest request);
  std::string open_packet(const std::string& sid, bool can_upgrade) const;
  void accept_websocket(http::Request request, std::shared_ptr<WebSocketTransport> transport,
                        std::shared_ptr<EngineConnection> probed);

  const Options options_;
  const ObserverFactory make_observer_;
  boost::asio::io_context io_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<EngineConnection>> connections_;  // by mutex_
  std::vector<std::thread> threads_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
};

}  // namespace quillbay::server::realtime
