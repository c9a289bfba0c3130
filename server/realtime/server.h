#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "http/server.h"
#include "realtime/options.h"

// The Socket.IO 5 server the application uses: namespaces with a connect check, sockets
// with event handlers, emits from any thread.
//
// Threads. Each client connection has one strand. A namespace's connect check, its
// connection handler, and every event and disconnect handler of that connection's sockets
// run on that strand, one at a time, in the order the client sent the packets: handlers
// need no locks for per-socket state, and must not block (post slow work elsewhere and
// emit the answer from there). emit(), disconnect() and close_connection() may be called
// from any thread; they are carried out on the strand, in call order per thread.
namespace quillbay::server::realtime {

namespace detail {
class Client;
}

// Event arguments: JSON values, byte buffers among them as nlohmann::json binary values
// (nlohmann::json::binary(bytes)), anywhere in the structure.
using Arguments = std::vector<nlohmann::json>;

// What a client presented when it joined a namespace.
struct Handshake {
  nlohmann::json auth = nlohmann::json::object();  // the CONNECT packet's auth object
  std::map<std::string, std::string> query;  // of the connection's first HTTP request
  std::vector<std::pair<std::string, std::string>> headers;  // likewise; lower-case names
  std::string remote_address;
};

// The decision of a connect check: admit the client (as `user`, whose sockets
// Server::sockets_of finds; may be empty) or refuse it with a message the client sees as
// its connect_error.
struct Verdict {
  static Verdict admit(std::string user = {}) { return {true, std::move(user)}; }
  static Verdict refuse(std::string message) { return {false, std::move(message)}; }
  bool admitted = false;
  std::string text;  // the user when admitted, the message when refused
};

// An incoming event.
struct Event {
  std::string name;
  Arguments arguments;
  std::optional<std::uint64_t> ack_id;  // set when the client waits for an acknowledgement

  // The bytes of argument `index` when it is a byte buffer, else nullptr.
  const std::vector<std::uint8_t>* bytes(std::size_t index = 0) const;
};

// One client's membership of one namespace. Shared: the application may keep it to emit
// later from any thread; after the disconnect, emits are dropped.
class Socket : public std::enable_shared_from_this<Socket> {
 public:
  using EventHandler = std::function<void(Socket&, Event)>;
  using DisconnectHandler = std::function<void(Socket&, const std::string& reason)>;
  using AckHandler = std::function<void(Arguments)>;

  // The id sent to the client in the CONNECT answer.
  const std::string& id() const { return id_; }
  const std::string& nsp() const { return nsp_; }
  // The user the connect check admitted (may be empty).
  const std::string& user() const { return user_; }
  const Handshake& handshake() const { return handshake_; }
  // False once disconnected, for whatever reason.
  bool connected() const { return connected_.load(); }

  // Registers the handler of `event` (replacing an earlier one). On the strand only,
  // typically in the namespace's connection handler. Events without a handler are ignored.
  void on(std::string event, EventHandler handler);
  // Registers a handler for the end of this socket; `reason` is one of "client namespace
  // disconnect", "server namespace disconnect", "transport close", "transport error",
  // "ping timeout", "parse error", "slow client", "forced close", "server shutting down".
  // On the strand only.
  void on_disconnect(DisconnectHandler handler);

  // Sends an event with no argument, one argument, or several. Any thread.
  void emit(std::string_view event) { emit_arguments(event, {}); }
  void emit(std::string_view event, nlohmann::json argument);
  void emit_arguments(std::string_view event, Arguments arguments);
  // Sends an event the client acknowledges; `on_ack` runs on the strand with the
  // client's answer (never, if the socket ends first). Any thread.
  void emit_with_ack(std::string_view event, Arguments arguments, AckHandler on_ack);
  // Answers an event that carried an ack id. Any thread.
  void ack(std::uint64_t ack_id, Arguments arguments);

  // Leaves the namespace (a DISCONNECT packet): the client does not reconnect it by
  // itself. Other namespaces of the connection stay. Any thread.
  void disconnect();
  // Closes the whole connection without a DISCONNECT packet, as a network failure
  // would: the client reconnects by itself. Any thread.
  void close_connection();

  Socket(std::string nsp, std::string user, Handshake handshake,
         std::weak_ptr<detail::Client> client);  // made by the server only

 private:
  friend class detail::Client;
  // Encodes on the calling thread, sends on the strand (if still connected).
  void send_packet(int type, std::optional<std::uint64_t> id, nlohmann::json data,
                   AckHandler on_ack = {});
  // On the strand: the socket ends with `reason`.
  void finish(const std::string& reason);

  const std::string id_;
  const std::string nsp_;
  const std::string user_;
  const Handshake handshake_;
  const std::weak_ptr<detail::Client> client_;
  std::atomic<bool> connected_{true};
  std::atomic<std::uint64_t> next_ack_id_{0};
  // Owned by the strand:
  std::unordered_map<std::string, EventHandler> handlers_;
  std::vector<DisconnectHandler> disconnect_handlers_;
  std::unordered_map<std::uint64_t, AckHandler> pending_acks_;
};

// A namespace ("/interview"): who may join, and what happens when someone does.
class Namespace {
 public:
  // Calls `decide` exactly once, from any thread, with the verdict on `handshake`.
  using ConnectCheck = std::function<void(const Handshake& handshake,
                                          std::function<void(Verdict)> decide)>;
  using ConnectionHandler = std::function<void(const std::shared_ptr<Socket>&)>;

  explicit Namespace(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  // Sets the check every CONNECT to this namespace passes first (without one, everyone is
  // admitted with an empty user). Before serving.
  void use(ConnectCheck check) { check_ = std::move(check); }
  // Sets what runs for each admitted socket, on its strand, before any of its events:
  // register the socket's event handlers here. Before serving.
  void on_connection(ConnectionHandler handler) { on_connection_ = std::move(handler); }

 private:
  friend class detail::Client;
  const std::string name_;
  ConnectCheck check_;
  ConnectionHandler on_connection_;
};

// The realtime server: an Engine.IO 4 / Socket.IO 5 endpoint with its own threads.
class Server {
 public:
  explicit Server(Options options = {});
  // Closes every connection and joins the threads.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The namespace `name` ("/" or "/interview"), created on first use. Register namespaces
  // before serving; the reference stays valid for the server's life.
  Namespace& of(const std::string& name);

  // What to hand to http::Server::mount so that the listener passes this server its
  // requests and WebSocket upgrades under `path` (the official client's "/socket.io/").
  http::Mount mount(std::string path = "/socket.io/");

  // The connected sockets admitted as `user`, over all namespaces. Any thread.
  std::vector<std::shared_ptr<Socket>> sockets_of(std::string_view user) const;

  // Closes every connection (reason "server shutting down"). Any thread.
  void shutdown();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillbay::server::realtime
