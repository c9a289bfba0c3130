/*
 * Implements the realtime server declared in the header. Server::Impl holds the namespace
 * registry, a user-to-socket index and the Engine, whose connection factory makes one
 * detail::Client per Engine.IO connection. A Client decodes Socket.IO packets on its connection's
 * strand, runs a namespace's connect check, and on admission creates a Socket, indexes it by user
 * and routes later events and acks to it. Socket methods callable from any thread encode on the
 * caller's thread, then hop onto the client's strand with asio::dispatch before touching the
 * strand-owned maps. When a socket ends, through remove() or on_close(), end_socket drops it from
 * the user index and runs its disconnect handlers.
 */
#include "realtime/server.h"

#include <spdlog/spdlog.h>

#include <boost/asio/dispatch.hpp>
#include <boost/asio/steady_timer.hpp>
#include <mutex>
#include <set>

#include "realtime/engine.h"
#include "realtime/socket_packet.h"

namespace quillbay::server::realtime {

namespace asio = boost::asio;
using nlohmann::json;

class Server::Impl {
 public:
  explicit Impl(Options options);

  // Returns a raw pointer that outlives the lock: the map owns each Namespace through a
  // unique_ptr, and no code here erases an entry.
  Namespace* find(const std::string& name) {
    std::lock_guard lock(namespaces_mutex);
    const auto found = namespaces.find(name);
    return found == namespaces.end() ? nullptr : found->second.get();
  }
  // A multimap, so a user with several sockets (namespaces or connections) gets one entry per
  // socket.
  void add_user_socket(const std::shared_ptr<Socket>& socket) {
    std::lock_guard lock(users_mutex);
    users.emplace(socket->user(), socket);
  }
  // Erases at most one entry: the first of the user's entries that points at this socket or whose
  // socket is already gone. The address comparison still works while the socket is being finished.
  void remove_user_socket(const Socket& socket) {
    std::lock_guard lock(users_mutex);
    auto [first, last] = users.equal_range(socket.user());
    for (auto it = first; it != last; ++it) {
      if (it->second.lock().get() == &socket || it->second.expired()) {
        users.erase(it);
        return;
      }
    }
  }

  std::mutex namespaces_mutex;
  std::map<std::string, std::unique_ptr<Namespace>> namespaces;  // guarded by namespaces_mutex
  mutable std::mutex users_mutex;
  std::unordered_multimap<std::string, std::weak_ptr<Socket>> users;  // guarded by users_mutex
  Engine engine;  // last: its connections call into the members above until it is gone
};

namespace detail {

// The Socket.IO side of one Engine.IO connection: decodes packets, runs connect checks,
// owns the connection's sockets (one per joined namespace). Lives on the connection's
// strand; owned by the connection (and by handlers in flight).
class Client : public ConnectionObserver, public std::enable_shared_from_this<Client> {
 public:
  // The connection is held weakly because it owns this client; the request pointer is cached so
  // connect checks can read query and headers without locking the connection.
  Client(Server::Impl& server, const std::shared_ptr<EngineConnection>& connection)
      : server_(server),
        connection_(connection),
        strand_(connection->strand()),
        request_(&connection->request()),
        connect_timer_(strand_) {}

  // Arms the join deadline (45000 ms by default). Cancelling it in admit() or on_close() calls the
  // handler with an error, which returns. The weak capture keeps a pending timer from holding the
  // client alive.
  void start() {
    connect_timer_.expires_after(server_.engine.options().connect_timeout);
    connect_timer_.async_wait([weak = weak_from_this()](boost::system::error_code ec) {
      auto self = weak.lock();
      if (ec || !self || self->closed_ || !self->sockets_.empty()) return;
      if (auto connection = self->connection_.lock()) connection->close("forced close");
    });
  }

  const Strand& strand() const { return strand_; }
  bool closed() const { return closed_; }

  // On the strand.
  void send(std::vector<EnginePacket> messages) {
    // Once closed_ is set, outgoing messages are dropped even if the connection object still
    // exists.
    if (auto connection = connection_.lock(); connection && !closed_) {
      connection->send(std::move(messages));
    }
  }
  void close_connection(const std::string& reason) {
    if (auto connection = connection_.lock()) connection->close(reason);
  }
  // The socket leaves its namespace (on the strand).
  void remove(const std::shared_ptr<Socket>& socket, const std::string& reason) {
    sockets_.erase(socket->nsp());
    end_socket(*socket, reason);
  }

  // A binary packet spans several messages, so feed() may return an empty optional while
  // attachments are outstanding. Only an error closes the connection, and its reason is "parse
  // error".
  void on_message(EnginePacket message) override {
    auto packet = decoder_.feed(std::move(message));
    if (!packet) {
      spdlog::info("realtime packet refused sid={} error=\"{}\"", sid(), packet.error());
      return close_connection("parse error");
    }
    if (packet->has_value()) on_packet(std::move(**packet));
  }

  // closed_ is set first so that a connect check finishing later admits nothing. The map is moved
  // out before the loop so that handlers calling back cannot change it mid-iteration, and it is
  // cleared because a moved-from map is only valid, not known to be empty.
  void on_close(const std::string& reason) override {
    closed_ = true;
    connect_timer_.cancel();
    auto sockets = std::move(sockets_);
    sockets_.clear();
    for (auto& [nsp, socket] : sockets) end_socket(*socket, reason);
  }

 private:
  std::string sid() const {
    auto connection = connection_.lock();
    return connection ? connection->id() : std::string("-");
  }

  void reply(SocketType type, const std::string& nsp, json data) {
    send(encode_packet({type, nsp, std::nullopt, std::move(data)}));
  }

  void on_packet(SocketPacket packet) {
    if (packet.type == SocketType::kConnect) {
      // A CONNECT without a payload is checked with an empty auth object.
      return connect(packet.nsp, packet.data ? std::move(*packet.data) : json::object());
    }
    const auto found = sockets_.find(packet.nsp);
    if (found == sockets_.end()) return;  // not (yet) joined: dropped, as the reference does
    const std::shared_ptr<Socket> socket = found->second;
    switch (packet.type) {
      case SocketType::kDisconnect:
        remove(socket, "client namespace disconnect");
        break;
      case SocketType::kEvent:
      case SocketType::kBinaryEvent:
        deliver_event(*socket, std::move(packet));
        break;
      case SocketType::kAck:
      case SocketType::kBinaryAck:
        deliver_ack(*socket, std::move(packet));
        break;
      default:  // a client never sends CONNECT_ERROR
        break;
    }
  }

  // joining_ makes a second CONNECT to the same namespace, while its check is still running,
  // return silently. The check receives the handshake by reference, so the handshake lives in a
  // shared_ptr until the verdict comes in. decide may be called from any thread, so the verdict is
  // dispatched back onto the strand. If the client is gone by then, the verdict is dropped.
  void connect(const std::string& name, json auth) {
    Namespace* space = server_.find(name);
    if (!space) return reply(SocketType::kConnectError, name, {{"message", "Invalid namespace"}});
    if (sockets_.contains(name) || !joining_.insert(name).second) return;  // already there
    Handshake handshake{std::move(auth), request_->query, request_->headers,
                        request_->remote_address};
    if (!space->check_) return admit(*space, std::move(handshake), Verdict::admit());
    auto shared = std::make_shared<Handshake>(std::move(handshake));
    auto decide = [weak = weak_from_this(), space, shared](Verdict verdict) {
      auto self = weak.lock();
      if (!self) return;
      asio::dispatch(self->strand_, [self, space, shared, verdict = std::move(verdict)]() mutable {
        self->admit(*space, std::move(*shared), std::move(verdict));
      });
    };
    try {
      space->check_(*shared, std::move(decide));
    } catch (const std::exception& e) {
      spdlog::error("realtime connect check threw nsp={} error=\"{}\"", name, e.what());
      // Clearing the marker lets the client retry this namespace after a throwing check.
      joining_.erase(name);
      reply(SocketType::kConnectError, name, {{"message", "Internal error"}});
    }
  }

  // joining_ is cleared before any other test so that a refused or closed attempt leaves no
  // marker. The CONNECT answer carrying the sid is queued before the connection handler runs, so
  // emits made inside that handler follow it to the client.
  void admit(Namespace& space, Handshake handshake, Verdict verdict) {
    joining_.erase(space.name());
    if (closed_) return;
    if (!verdict.admitted) {
      return reply(SocketType::kConnectError, space.name(), {{"message", verdict.text}});
    }
    auto socket = std::make_shared<Socket>(space.name(), std::move(verdict.text),
                                           std::move(handshake), weak_from_this());
    sockets_.emplace(space.name(), socket);
    connect_timer_.cancel();
    server_.add_user_socket(socket);
    reply(SocketType::kConnect, space.name(), {{"sid", socket->id()}});
    if (space.on_connection_) guarded("connection handler", [&] { space.on_connection_(socket); });
  }

  void deliver_event(Socket& socket, SocketPacket packet) {
    json& data = *packet.data;
    Event event;
    // A name that is not a string is used as its JSON text, so a packet [42, "x"] reaches the
    // handler registered for "42" with the argument "x".
    event.name = data[0].is_string() ? data[0].get<std::string>() : data[0].dump();
    event.arguments.assign(std::make_move_iterator(data.begin() + 1),
                           std::make_move_iterator(data.end()));
    // The ack id travels with the event so the handler can answer it through Socket::ack.
    event.ack_id = packet.id;
    const auto handler = socket.handlers_.find(event.name);
    if (handler == socket.handlers_.end()) return;
    guarded("event handler", [&] { handler->second(socket, std::move(event)); });
  }

  void deliver_ack(Socket& socket, SocketPacket packet) {
    // Acks with no id, or with an id that has no pending handler, are dropped. The handler is
    // erased before it runs, so it runs at most once, and a new emit_with_ack inside it cannot
    // invalidate the iterator.
    if (!packet.id) return;
    const auto found = socket.pending_acks_.find(*packet.id);
    if (found == socket.pending_acks_.end()) return;
    auto handler = std::move(found->second);
    socket.pending_acks_.erase(found);
    Arguments arguments(std::make_move_iterator(packet.data->begin()),
                        std::make_move_iterator(packet.data->end()));
    guarded("ack handler", [&] { handler(std::move(arguments)); });
  }

  void end_socket(Socket& socket, const std::string& reason) {
    // The index entry goes first, so sockets_of stops returning the socket before its disconnect
    // handlers run.
    server_.remove_user_socket(socket);
    guarded("disconnect handler", [&] { socket.finish(reason); });
  }

  // Runs application code; an exception ends up in the log, not in the event loop.
  template <typename Body>
  void guarded(const char* what, Body&& body) {
    try {
      // Only std::exception is caught; anything else thrown propagates.
      body();
    } catch (const std::exception& e) {
      spdlog::error("realtime {} threw sid={} error=\"{}\"", what, sid(), e.what());
    }
  }

  Server::Impl& server_;
  const std::weak_ptr<EngineConnection> connection_;
  const Strand strand_;
  const ConnectionRequest* request_;  // owned by the connection, which outlives every use
  SocketDecoder decoder_;
  std::map<std::string, std::shared_ptr<Socket>> sockets_;  // by namespace
  std::set<std::string> joining_;  // namespaces whose connect check is running
  asio::steady_timer connect_timer_;
  bool closed_ = false;
};

}  // namespace detail

// ---- Event and Socket ----

const std::vector<std::uint8_t>* Event::bytes(std::size_t index) const {
  // Returns null for an index out of range or for an argument that is not a binary value.
  if (index >= arguments.size() || !arguments[index].is_binary()) return nullptr;
  return &arguments[index].get_binary();
}

// The client is held weakly so that a socket kept by the application does not keep its connection
// alive.
Socket::Socket(std::string nsp, std::string user, Handshake handshake,
               std::weak_ptr<detail::Client> client)
    : id_(random_id()),
      nsp_(std::move(nsp)),
      user_(std::move(user)),
      handshake_(std::move(handshake)),
      client_(std::move(client)) {}

void Socket::on(std::string event, EventHandler handler) {
  // Re-registering an event replaces its handler; it does not add a second one.
  handlers_.insert_or_assign(std::move(event), std::move(handler));
}

void Socket::on_disconnect(DisconnectHandler handler) {
  disconnect_handlers_.push_back(std::move(handler));
}

void Socket::emit(std::string_view event, json argument) {
  Arguments arguments;
  arguments.push_back(std::move(argument));
  emit_arguments(event, std::move(arguments));
}

namespace {
// Builds the EVENT payload: the name followed by the arguments, e.g. emit("score", 7) gives
// ["score", 7].
json event_data(std::string_view event, Arguments arguments) {
  json data = json::array();
  data.get_ref<json::array_t&>().reserve(arguments.size() + 1);
  data.push_back(std::string(event));
  for (auto& argument : arguments) data.push_back(std::move(argument));
  return data;
}
}  // namespace

void Socket::emit_arguments(std::string_view event, Arguments arguments) {
  send_packet(static_cast<int>(SocketType::kEvent), std::nullopt,
              event_data(event, std::move(arguments)));
}

void Socket::emit_with_ack(std::string_view event, Arguments arguments, AckHandler on_ack) {
  // fetch_add hands out ids 0, 1, 2, and so on, unique per socket even when calls come from
  // several threads.
  send_packet(static_cast<int>(SocketType::kEvent), next_ack_id_.fetch_add(1),
              event_data(event, std::move(arguments)), std::move(on_ack));
}

void Socket::ack(std::uint64_t ack_id, Arguments arguments) {
  // An ACK payload is just the argument array, without an event name.
  json data = json::array();
  for (auto& argument : arguments) data.push_back(std::move(argument));
  send_packet(static_cast<int>(SocketType::kAck), ack_id, std::move(data));
}

// The type is passed as an int and cast back here. The connected() test before encoding only saves
// work; the test on the strand is the one that counts, because finish() may run in between. The
// ack handler is stored on the strand before the packet goes out, so an answer, which is handled
// on the same strand, finds it.
void Socket::send_packet(int type, std::optional<std::uint64_t> id, json data,
                         AckHandler on_ack) {
  auto client = client_.lock();
  if (!client || !connected()) return;
  auto messages = encode_packet({static_cast<SocketType>(type), nsp_, id, std::move(data)});
  asio::dispatch(client->strand(), [self = shared_from_this(), client, id,
                                    messages = std::move(messages),
                                    on_ack = std::move(on_ack)]() mutable {
    if (!self->connected()) return;
    if (on_ack) self->pending_acks_.emplace(*id, std::move(on_ack));
    client->send(std::move(messages));
  });
}

// Sends DISCONNECT before remove() ends the socket, because send() needs the socket's namespace
// packet to go out while the client still exists.
void Socket::disconnect() {
  auto client = client_.lock();
  if (!client) return;
  asio::dispatch(client->strand(), [self = shared_from_this(), client] {
    if (!self->connected()) return;
    client->send(encode_packet({SocketType::kDisconnect, self->nsp_, std::nullopt, std::nullopt}));
    client->remove(self, "server namespace disconnect");
  });
}

void Socket::close_connection() {
  auto client = client_.lock();
  if (!client) return;
  // The whole connection closes; the client's on_close then ends every socket on it.
  asio::dispatch(client->strand(), [client] { client->close_connection("forced close"); });
}

void Socket::finish(const std::string& reason) {
  // exchange makes the body run once, and it makes connected() false before any handler runs.
  // Pending acks are dropped, so their handlers never run.
  if (!connected_.exchange(false)) return;
  pending_acks_.clear();
  // Handlers often hold the socket itself: dropping them here breaks that cycle.
  handlers_.clear();
  // Moved out before the calls, so a handler that registers another disconnect handler does not
  // change the vector being iterated.
  auto handlers = std::move(disconnect_handlers_);
  disconnect_handlers_.clear();
  for (auto& handler : handlers) handler(*this, reason);
}

// ---- Server ----

Server::Impl::Impl(Options options)
    : engine(std::move(options), [this](const std::shared_ptr<EngineConnection>& connection) {
        // start() comes after make_shared because the timer captures weak_from_this(), which needs
        // an existing shared_ptr.
        auto client = std::make_shared<detail::Client>(*this, connection);
        client->start();
        return client;
      }) {}

Server::Server(Options options) : impl_(std::make_unique<Impl>(std::move(options))) {}

Server::~Server() = default;

// Creates the namespace on first use. Map nodes and unique_ptr targets do not move, so the
// returned reference stays valid.
Namespace& Server::of(const std::string& name) {
  std::lock_guard lock(impl_->namespaces_mutex);
  auto& slot = impl_->namespaces[name];
  if (!slot) slot = std::make_unique<Namespace>(name);
  return *slot;
}

// The handlers capture the engine by reference, so they may be used only while this Server exists.
http::Mount Server::mount(std::string path) {
  Engine& engine = impl_->engine;
  return {std::move(path),
          [&engine](http::Request request, http::Reply reply) {
            engine.handle_request(std::move(request), std::move(reply));
          },
          [&engine](http::Request request, boost::asio::ip::tcp::socket socket) {
            engine.handle_upgrade(std::move(request), std::move(socket));
          },
          [&engine] { engine.shutdown(); }};
}

// Expired entries, and sockets that have already finished but are still listed, are skipped.
std::vector<std::shared_ptr<Socket>> Server::sockets_of(std::string_view user) const {
  std::vector<std::shared_ptr<Socket>> found;
  std::lock_guard lock(impl_->users_mutex);
  auto [first, last] = impl_->users.equal_range(std::string(user));
  for (auto it = first; it != last; ++it) {
    if (auto socket = it->second.lock(); socket && socket->connected()) found.push_back(socket);
  }
  return found;
}

void Server::shutdown() { impl_->engine.shutdown(); }

}  // namespace quillbay::server::realtime
