/*
 * Runs the Engine.IO server side: HTTP requests and WebSocket upgrades come in on listener
 * threads, get checked, and are then dispatched onto the strand of the connection they name. Each
 * EngineConnection keeps its transport, its queued packets and its timers on that strand. It
 * answers long polls from its outbox, writes straight to its WebSocket once upgraded, runs the
 * ping/pong heartbeat, and promotes a probed WebSocket in place of polling. The Engine owns the
 * io_context, its thread pool and the sid map, which is guarded by a mutex because lookups come
 * from any thread while removals come from connection strands.
 */
#include "realtime/engine.h"

#include <spdlog/spdlog.h>
#include <sys/random.h>

#include <array>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <nlohmann/json.hpp>

#include "realtime/base64.h"
#include "realtime/websocket_transport.h"

namespace quillbay::server::realtime {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
using tcp = asio::ip::tcp;

// The reference server's error codes and messages, which clients may show or log.
struct EngineError {
  int code;
  const char* message;
};
constexpr EngineError kUnknownTransport{0, "Transport unknown"};
constexpr EngineError kUnknownSid{1, "Session ID unknown"};
constexpr EngineError kBadHandshakeMethod{2, "Bad handshake method"};
constexpr EngineError kBadRequest{3, "Bad request"};
constexpr EngineError kUnsupportedVersion{5, "Unsupported protocol version"};

// Names are compared exactly, so a lookup only matches when the caller passes the lower-case form
// the headers are stored in, as every lookup here does.
std::optional<std::string_view> find_header(const std::vector<http::Header>& headers,
                                            std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded: adding 32 turns 'A'..'Z' into 'a'..'z', and every other byte
    // is compared as it is.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string query_value(const http::Request& request, const std::string& key) {
  const auto found = request.query.find(key);
  // An absent key and an empty value both come back as "", so "?sid=" is treated exactly like a
  // request with no sid.
  return found == request.query.end() ? std::string() : found->second;
}

}  // namespace

// As the reference server makes them: 15 random bytes in URL-safe base64.
std::string random_id() {
  // 15 bytes is a multiple of three, so the encoding has no '=' padding and is exactly 20
  // characters long.
  std::array<char, 15> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    // getrandom may fill less than asked or fail; the loop keeps asking until all 15 bytes are
    // filled, and a failed call adds nothing.
    if (got > 0) filled += static_cast<std::size_t>(got);
  }
  std::string id = base64_encode(std::string_view(bytes.data(), bytes.size()));
  // Swapping '+' and '/' for '-' and '_' makes the id usable in a query string without escaping.
  for (char& c : id) {
    if (c == '+') c = '-';
    if (c == '/') c = '_';
  }
  return id;
}

namespace {

http::Response text_response(int status, std::string content_type, std::string body) {
  http::Response response;
  response.status = status;
  response.headers.emplace_back("Content-Type", std::move(content_type));
  response.body = std::move(body);
  return response;
}

http::Response error_response(const EngineError& error, int status = 400) {
  return text_response(status, "application/json",
                       nlohmann::json{{"code", error.code}, {"message", error.message}}.dump());
}

http::Response payload_response(std::span<const EnginePacket> packets) {
  return text_response(200, "text/plain; charset=UTF-8", encode_payload(packets));
}

// Answers through `reply` with the CORS headers `origin` earns.
http::Reply with_cors(const Engine& engine, std::string origin, http::Reply reply) {
  // Every response sent through the wrapped reply, including error responses, gets the CORS
  // headers appended. The lambda holds `engine` by reference, so it must run while the engine
  // exists.
  return [&engine, origin = std::move(origin), reply = std::move(reply)](http::Response response) {
    for (auto& header : engine.cors_headers(origin)) response.headers.push_back(std::move(header));
    reply(std::move(response));
  };
}

WebSocketTransport::UpgradeRequest to_upgrade_request(const http::Request& request) {
  WebSocketTransport::UpgradeRequest upgrade;
  // Rebuilds a Beast request from the parsed one so the WebSocket handshake can be answered from
  // it; the method and HTTP/1.1 version are fixed rather than copied.
  upgrade.method(beast::http::verb::get);
  upgrade.target(request.path);
  upgrade.version(11);
  for (const auto& [name, value] : request.headers) upgrade.insert(name, value);
  return upgrade;
}

// Refuses an upgrade request the way the reference server does: a bare HTTP 400 with the
// error message as the body, then the end of the connection.
void refuse_upgrade(asio::io_context& io, tcp::socket socket, const EngineError& error) {
  beast::error_code ec;
  const auto protocol = socket.local_endpoint(ec).protocol();
  // The native handle is moved into a new socket bound to `io`, so the write and close run on the
  // engine's context. If the release fails, the function returns and the by-value socket is
  // destroyed with it.
  const auto handle = socket.release(ec);
  if (ec) return;
  auto mine = std::make_shared<tcp::socket>(io, protocol, handle);
  const std::string message = error.message;
  // Content-Length is the message's byte count; for kUnknownTransport's "Transport unknown" that
  // is 17.
  auto answer = std::make_shared<std::string>(
      "HTTP/1.1 400 Bad Request\r\nConnection: close\r\nContent-type: text/html\r\n"
      "Content-Length: " +
      std::to_string(message.size()) + "\r\n\r\n" + message);
  // The shared_ptrs in the handler keep the socket and the response text alive until the write
  // completes. Write errors are ignored because the connection is closed either way.
  asio::async_write(*mine, asio::buffer(*answer), [mine, answer](beast::error_code, std::size_t) {
    beast::error_code ignored;
    mine->shutdown(tcp::socket::shutdown_both, ignored);
    mine->close(ignored);
  });
}

}  // namespace

// ---- EngineConnection ----

EngineConnection::EngineConnection(Engine& engine, std::string id, Strand strand,
                                   ConnectionRequest request)
    : engine_(engine),
      id_(std::move(id)),
      strand_(std::move(strand)),
      request_(std::move(request)),
      heartbeat_timer_(strand_),
      upgrade_timer_(strand_) {}

EngineConnection::~EngineConnection() = default;

void EngineConnection::start(Transport transport, std::shared_ptr<ConnectionObserver> observer,
                             std::shared_ptr<WebSocketTransport> socket) {
  transport_ = transport;
  // The observer is set before reading starts, so the first frame already finds an observer to
  // receive it.
  observer_ = std::move(observer);
  socket_ = std::move(socket);
  if (socket_) socket_->start_reading(weak_from_this());
  schedule_ping();
}

std::size_t EngineConnection::buffered_bytes() const {
  // Counts both transports' backlog: packets waiting for the next poll plus bytes still queued on
  // the WebSocket.
  return outbox_bytes_ + (socket_ ? socket_->queued_bytes() : 0);
}

void EngineConnection::send(std::vector<EnginePacket> packets) {
  if (closed_) return;
  for (auto& packet : packets) {
    // Over WebSocket each packet is written at once; over polling it waits in the outbox, and its
    // data size counts toward the slow-client limit.
    if (transport_ == Transport::kWebSocket) {
      socket_->write(packet);
    } else {
      outbox_bytes_ += packet.data.size();
      outbox_.push_back(std::move(packet));
    }
  }
  // The limit is checked after queuing. For example, with a limit of 1000, an outbox of 900 plus a
  // new 200-byte packet gives 1100, and the connection closes instead of growing further.
  if (buffered_bytes() > engine_.options().max_buffered_bytes) {
    spdlog::warn("realtime connection too slow sid={} buffered_bytes={}", id_, buffered_bytes());
    return close("slow client");
  }
  // If a GET is already parked, the new packets go out on it immediately instead of waiting for
  // the next poll.
  if (parked_poll_) flush_poll();
}

void EngineConnection::flush_poll() {
  // Requires a parked poll. It is taken out and reset before replying, and the outbox is emptied
  // first, so the reply never sees a stale parked GET or resends packets.
  auto reply = std::move(*parked_poll_);
  parked_poll_.reset();
  std::vector<EnginePacket> packets;
  packets.swap(outbox_);
  outbox_bytes_ = 0;
  reply(payload_response(packets));
}

void EngineConnection::close(const std::string& reason, bool flush) {
  if (closed_) return;
  // Setting closed_ first makes close idempotent and makes send and the timer handlers drop
  // anything that arrives afterwards.
  closed_ = true;
  heartbeat_timer_.cancel();
  upgrade_timer_.cancel();
  // Removing the sid from the engine map means later requests for it get kUnknownSid, and the map
  // no longer keeps this connection alive.
  engine_.forget(id_);
  if (parked_poll_) {
    // A parked GET is answered with whatever was queued followed by a close packet; anything still
    // queued after that is discarded.
    outbox_.push_back(EnginePacket::text(EngineType::kClose));
    flush_poll();
  }
  outbox_.clear();
  outbox_bytes_ = 0;
  if (socket_) socket_->close(flush);
  if (probe_) probe_->close(false);
  probe_.reset();
  // Moving the observer out guarantees on_close runs at most once, and later checks of observer_
  // see null.
  if (auto observer = std::move(observer_)) observer->on_close(reason);
}

void EngineConnection::schedule_ping() {
  awaiting_pong_ = false;
  // Each round number identifies one heartbeat cycle. A completion from an earlier round that was
  // already queued when the timer was rearmed sees a different number and does nothing.
  const unsigned round = ++heartbeat_round_;
  heartbeat_timer_.expires_after(engine_.options().ping_interval);
  heartbeat_timer_.async_wait([self = shared_from_this(), round](beast::error_code ec) {
    if (ec || round != self->heartbeat_round_ || self->closed_) return;
    self->send({EnginePacket::text(EngineType::kPing)});
    // send can close the connection as a slow client, in which case no pong wait is armed.
    if (self->closed_) return;
    self->awaiting_pong_ = true;
    self->heartbeat_timer_.expires_after(self->engine_.options().ping_timeout);
    self->heartbeat_timer_.async_wait([self, round](beast::error_code wait_ec) {
      // A pong reschedules before this fires, which rearms the timer and bumps the round, so
      // reaching close means no pong came within ping_timeout.
      if (wait_ec || round != self->heartbeat_round_ || !self->awaiting_pong_) return;
      self->close("ping timeout");
    });
  });
}

void EngineConnection::on_poll(http::Reply reply) {
  if (closed_) return reply(error_response(kUnknownSid));
  if (transport_ != Transport::kPolling) return reply(error_response(kBadRequest));
  // A second GET while one is parked is answered with an error, and the whole connection closes.
  if (parked_poll_) {
    // Two GETs at once: the client is confused; end this connection.
    reply(error_response(kBadRequest));
    return close("transport error");
  }
  parked_poll_ = std::move(reply);
  // With packets already waiting, the GET is answered at once; otherwise it stays parked until
  // send, a probe or close releases it.
  if (!outbox_.empty()) return flush_poll();
  // While a probe waits for the client to pause polling, the parked GET is released at once.
  if (probed_) {
    outbox_.push_back(EnginePacket::text(EngineType::kNoop));
    flush_poll();
  }
}

void EngineConnection::on_post(const std::string& body, http::Reply reply) {
  if (closed_) return reply(error_response(kUnknownSid));
  if (transport_ != Transport::kPolling) return reply(error_response(kBadRequest));
  // The size is checked before decoding, so an oversized body is rejected with 413 without being
  // parsed.
  if (body.size() > engine_.options().max_payload) {
    reply(text_response(413, "application/json",
                        nlohmann::json{{"code", kBadRequest.code}, {"message", "Payload too large"}}
                            .dump()));
    return close("transport error");
  }
  auto packets = decode_payload(body);
  if (!packets) {
    reply(error_response(kBadRequest));
    return close("parse error");
  }
  // The POST is acknowledged before its packets are delivered. A packet that closes the connection
  // stops delivery of the packets after it.
  reply(text_response(200, "text/html", "ok"));
  for (auto& packet : *packets) {
    if (closed_) break;
    on_packet(std::move(packet));
  }
}

void EngineConnection::on_packet(EnginePacket packet) {
  switch (packet.type) {
    case EngineType::kMessage:
      if (observer_) observer_->on_message(std::move(packet));
      break;
    case EngineType::kPong:
      // A pong only counts while one is expected; it restarts the ping interval from now.
      if (awaiting_pong_) schedule_ping();
      break;
    case EngineType::kClose:
      close("transport close");
      break;
    default:  // open, ping, upgrade and noop mean nothing on an established transport
      break;
  }
}

void EngineConnection::attach_probe(std::shared_ptr<WebSocketTransport> probe) {
  // A probe is refused on a closed or already-upgraded connection, or when one is already in
  // progress, so at most one probe exists at a time.
  if (closed_ || transport_ != Transport::kPolling || probe_) {
    probe->close(false);
    return;
  }
  probe_ = std::move(probe);
  probed_ = false;
  probe_->start_reading(weak_from_this());
  upgrade_timer_.expires_after(engine_.options().upgrade_timeout);
  // If the client never sends the upgrade packet within upgrade_timeout, the probe is dropped and
  // polling continues unchanged.
  upgrade_timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || !self->probe_) return;
    self->probe_->close(false);
    self->probe_.reset();
    self->probed_ = false;
  });
}

void EngineConnection::on_frame(WebSocketTransport& from, EnginePacket packet) {
  if (closed_) return;
  // Frames from the active socket are protocol traffic; frames from a transport that is neither
  // this socket nor the current probe are ignored.
  if (&from == socket_.get()) return on_packet(std::move(packet));
  if (&from != probe_.get()) return;
  if (packet.type == EngineType::kPing && packet.data == "probe") {
    probe_->write(EnginePacket::text(EngineType::kPong, "probe"));
    probed_ = true;
    if (parked_poll_) {
      // The noop goes in front of any queued packets so a pending GET returns at once, letting the
      // client stop polling and send the upgrade.
      outbox_.insert(outbox_.begin(), EnginePacket::text(EngineType::kNoop));
      flush_poll();
    }
  } else if (packet.type == EngineType::kUpgrade && probed_) {
    upgrade_timer_.cancel();
    // From here send writes to the WebSocket. A parked GET gets only a noop, and the outbox is
    // then resent over the socket so packets keep their order.
    transport_ = Transport::kWebSocket;
    socket_ = std::move(probe_);
    probed_ = false;
    if (parked_poll_) {
      auto reply = std::move(*parked_poll_);
      parked_poll_.reset();
      reply(payload_response(std::vector{EnginePacket::text(EngineType::kNoop)}));
    }
    std::vector<EnginePacket> pending;
    pending.swap(outbox_);
    outbox_bytes_ = 0;
    send(std::move(pending));
  }
}

void EngineConnection::on_socket_closed(WebSocketTransport& from, bool error) {
  // The probe closing only cancels the upgrade; the main socket closing ends the connection.
  if (&from == probe_.get()) {
    probe_.reset();
    probed_ = false;
    upgrade_timer_.cancel();
  } else if (&from == socket_.get()) {
    close(error ? "transport error" : "transport close");
  }
}

// ---- Engine ----

Engine::Engine(Options options, ObserverFactory make_observer)
    : options_(std::move(options)),
      make_observer_(std::move(make_observer)),
      work_(asio::make_work_guard(io_)) {
  // At least one thread runs io_ even when options ask for zero; the work guard keeps run() from
  // returning while there is nothing to do.
  const unsigned count = std::max(1u, options_.threads);
  for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { io_.run(); });
}

Engine::~Engine() {
  shutdown();
  work_.reset();
  // Let the closes run (WebSocket close frames), then stop whatever is left.
  asio::post(io_, [this] { io_.stop(); });
  for (auto& thread : threads_) thread.join();
  std::lock_guard lock(mutex_);
  connections_.clear();
}

void Engine::shutdown() {
  // The connections are copied under the lock and closed outside it, because close calls forget,
  // which takes the same mutex.
  std::vector<std::shared_ptr<EngineConnection>> live;
  {
    std::lock_guard lock(mutex_);
    for (auto& [sid, connection] : connections_) live.push_back(connection);
  }
  for (auto& connection : live) {
    asio::dispatch(connection->strand(), [connection] { connection->close("server shutting down"); });
  }
}

std::vector<http::Header> Engine::cors_headers(std::string_view origin) const {
  std::vector<http::Header> headers;
  // A request without an Origin header gets no CORS headers at all, not even Vary.
  if (origin.empty()) return headers;
  for (const auto& allowed : options_.cors_origins) {
    if (allowed == "*" || iequals(allowed, origin)) {
      // The request's own origin is echoed back, even for a "*" entry, since credentials are
      // allowed. Vary is added whether or not the origin matched.
      headers.emplace_back("Access-Control-Allow-Origin", std::string(origin));
      headers.emplace_back("Access-Control-Allow-Credentials", "true");
      break;
    }
  }
  headers.emplace_back("Vary", "Origin");
  return headers;
}

std::shared_ptr<EngineConnection> Engine::find(const std::string& sid) {
  std::lock_guard lock(mutex_);
  const auto found = connections_.find(sid);
  return found == connections_.end() ? nullptr : found->second;
}

void Engine::forget(const std::string& sid) {
  std::lock_guard lock(mutex_);
  connections_.erase(sid);
}

std::shared_ptr<EngineConnection> Engine::open(Strand strand, ConnectionRequest request) {
  // The connection is registered under its fresh id before it is started, so polls arriving right
  // after the handshake find it.
  auto connection = std::make_shared<EngineConnection>(*this, random_id(), std::move(strand),
                                                       std::move(request));
  std::lock_guard lock(mutex_);
  connections_.emplace(connection->id(), connection);
  return connection;
}

std::string Engine::open_packet(const std::string& sid, bool can_upgrade) const {
  nlohmann::json upgrades = nlohmann::json::array();
  // Only a polling handshake offers an upgrade. A connection that starts on WebSocket passes false
  // and gets an empty list.
  if (can_upgrade && options_.allow_websocket) upgrades.push_back("websocket");
  return nlohmann::json{{"sid", sid},
                        {"upgrades", upgrades},
                        {"pingInterval", options_.ping_interval.count()},
                        {"pingTimeout", options_.ping_timeout.count()},
                        {"maxPayload", options_.max_payload}}
      .dump();
}

void Engine::handle_request(http::Request request, http::Reply plain_reply) {
  std::string origin(find_header(request.headers, "origin").value_or(""));
  http::Reply reply = with_cors(*this, origin, std::move(plain_reply));
  if (request.method == "OPTIONS") {
    // Preflight answers allow GET and POST, and echo back whatever headers the browser asked for.
    auto response = text_response(204, "text/plain", "");
    response.headers.emplace_back("Access-Control-Allow-Methods", "GET,POST");
    if (auto asked = find_header(request.headers, "access-control-request-headers")) {
      response.headers.emplace_back("Access-Control-Allow-Headers", std::string(*asked));
    }
    return reply(std::move(response));
  }
  const std::string transport = query_value(request, "transport");
  const bool polling = transport == "polling" && options_.allow_polling;
  // A disabled or unknown transport gets kUnknownTransport. For example, transport=websocket with
  // WebSocket enabled passes this check, but polling is false, so it hits the next line.
  if (!polling && !(transport == "websocket" && options_.allow_websocket)) {
    return reply(error_response(kUnknownTransport));
  }
  if (!polling) return reply(error_response(kBadRequest));  // WebSocket without an upgrade

  const std::string sid = query_value(request, "sid");
  if (sid.empty()) {
    // A handshake must be a GET that declares protocol version 4.
    if (request.method != "GET") return reply(error_response(kBadHandshakeMethod));
    if (query_value(request, "EIO") != "4") return reply(error_response(kUnsupportedVersion));
    auto connection = open(asio::make_strand(io_),
                           {std::move(request.query), std::move(request.headers),
                            std::move(request.remote_address)});
    // The open packet is answered before start, so the heartbeat timer only begins once the client
    // has its sid. The observer is created on the connection's strand.
    asio::dispatch(connection->strand(), [this, connection, reply = std::move(reply)] {
      reply(payload_response(std::vector{EnginePacket::text(
          EngineType::kOpen, open_packet(connection->id(), /*can_upgrade=*/true))}));
      connection->start(EngineConnection::Transport::kPolling, make_observer_(connection), nullptr);
    });
    return;
  }
  auto connection = find(sid);
  if (!connection) return reply(error_response(kUnknownSid));
  if (request.method == "GET") {
    asio::dispatch(connection->strand(), [connection, reply = std::move(reply)]() mutable {
      connection->on_poll(std::move(reply));
    });
  } else if (request.method == "POST") {
    asio::dispatch(connection->strand(), [connection, body = std::move(request.body),
                                          reply = std::move(reply)]() mutable {
      connection->on_post(body, std::move(reply));
    });
  } else {
    // A method other than GET or POST on a known sid gets a bare 500.
    reply(text_response(500, "text/plain", ""));
  }
}

void Engine::handle_upgrade(http::Request request, tcp::socket socket) {
  if (query_value(request, "transport") != "websocket" || !options_.allow_websocket) {
    return refuse_upgrade(io_, std::move(socket), kUnknownTransport);
  }
  const std::string sid = query_value(request, "sid");
  std::shared_ptr<EngineConnection> probed;
  if (sid.empty()) {
    // The protocol version is checked only for a new WebSocket connection; a probe for an existing
    // sid is not checked again.
    if (query_value(request, "EIO") != "4") {
      return refuse_upgrade(io_, std::move(socket), kUnsupportedVersion);
    }
  } else {
    probed = find(sid);
    if (!probed) return refuse_upgrade(io_, std::move(socket), kUnknownSid);
  }
  // A probe shares its connection's strand, so its frames and closes run serialized with the
  // connection's own handlers.
  Strand strand = probed ? probed->strand() : asio::make_strand(io_);
  auto transport =
      std::make_shared<WebSocketTransport>(strand, std::move(socket), options_.max_payload);
  asio::dispatch(strand, [this, request = std::move(request), transport, probed]() mutable {
    accept_websocket(std::move(request), std::move(transport), std::move(probed));
  });
}

void Engine::accept_websocket(http::Request request, std::shared_ptr<WebSocketTransport> transport,
                              std::shared_ptr<EngineConnection> probed) {
  auto upgrade = to_upgrade_request(request);
  transport->accept(std::move(upgrade), [this, transport, probed,
                                         request = std::move(request)](bool ok) mutable {
    // When the handshake fails nothing is registered, and the transport is dropped with this
    // handler.
    if (!ok) return;
    if (probed) return probed->attach_probe(transport);
    auto connection = open(transport->strand(),
                           {std::move(request.query), std::move(request.headers),
                            std::move(request.remote_address)});
    // For a WebSocket-only connection the open packet is written before start, so it comes before
    // the first ping.
    transport->write(EnginePacket::text(EngineType::kOpen,
                                        open_packet(connection->id(), /*can_upgrade=*/false)));
    connection->start(EngineConnection::Transport::kWebSocket, make_observer_(connection),
                      transport);
  });
}

}  // namespace quillbay::server::realtime
