#include "realtime/websocket_transport.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstring>

namespace quillbay::server::realtime {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

// Least room a read into a connection's own buffer gets, past the frame it continues.
constexpr std::size_t kReadRoom = 32 * 1024;
// Reads land here first: one buffer per network thread, warm in its cache, instead of a
// cold one per connection. Only a frame cut off at the end of a read is copied out. Room for
// a 16 KB audio event with its text packet, and more, in one read.
constexpr std::size_t kScratchSize = 64 * 1024;
// Buffers grown for a large message are given back beyond this size.
constexpr std::size_t kKeptCapacity = 64 * 1024;
// How long a closed WebSocket waits for the client to end the TCP connection.
constexpr auto kLingerTime = std::chrono::seconds(5);

// Moves an accepted socket onto another io_context: the HTTP listener accepted it on its
// own threads, the realtime server serves it on its.
tcp::socket rehome(tcp::socket socket, const Strand& strand) {
  beast::error_code ec;
  const auto protocol = socket.local_endpoint(ec).protocol();
  if (ec) return tcp::socket(strand);
  const auto handle = socket.release(ec);
  if (ec) return tcp::socket(strand);
  return tcp::socket(strand, protocol, handle);
}

std::span<std::uint8_t> scratch_buffer() {
  thread_local std::vector<std::uint8_t> scratch(kScratchSize);
  return scratch;
}

void release_if_large(std::string& buffer) {
  if (buffer.capacity() > kKeptCapacity) std::string().swap(buffer);
}

}  // namespace

WebSocketTransport::WebSocketTransport(Strand strand, tcp::socket socket, std::size_t max_message)
    : strand_(strand),
      socket_(rehome(std::move(socket), strand)),
      max_message_(max_message),
      linger_timer_(strand) {
  // Events are small and latency-bound: never hold one back waiting to coalesce.
  beast::error_code ignored;
  socket_.set_option(tcp::no_delay(true), ignored);
}

void WebSocketTransport::accept(UpgradeRequest request, std::function<void(bool)> done) {
  if (!socket_.is_open()) {
    asio::post(strand_, [done = std::move(done)] { done(false); });
    return;
  }
  // Beast checks the request and answers it; the socket comes back once it has.
  auto handshake = std::make_shared<websocket::stream<beast::tcp_stream>>(std::move(socket_));
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(10);
  timeouts.idle_timeout = websocket::stream_base::none();
  timeouts.keep_alive_pings = false;
  handshake->set_option(timeouts);
  auto shared_request = std::make_shared<UpgradeRequest>(std::move(request));
  handshake->async_accept(*shared_request, [self = shared_from_this(), handshake, shared_request,
                                            done = std::move(done)](beast::error_code ec) {
    if (!ec) {
      self->socket_ = beast::get_lowest_layer(*handshake).release_socket();
      // For flush(): a write that the socket cannot take at once must not block the strand.
      beast::error_code ignored;
      self->socket_.non_blocking(true, ignored);
    }
    done(!ec);
  });
}

void WebSocketTransport::start_reading(std::weak_ptr<EngineConnection> owner) {
  owner_ = std::move(owner);
  read();
}

void WebSocketTransport::read() {
  reading_ = true;
  socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
    self->on_readable(ec);
  });
}

void WebSocketTransport::on_readable(beast::error_code ec) {
  reading_ = false;
  // One read per turn, so that a client sending without pause does not hold up the others
  // on this thread: whatever it leaves in the socket makes the socket readable again at once.
  // Bytes continuing a frame go after it in `in_`; anything else lands in the thread's
  // scratch buffer, and only an incomplete frame at its end is kept.
  const bool continuing = in_begin_ != in_end_;
  const std::span<std::uint8_t> room = continuing ? in_room() : scratch_buffer();
  const std::size_t received =
      ec ? 0 : socket_.read_some(asio::buffer(room.data(), room.size()), ec);
  if (ec == asio::error::would_block) return read();
  if (ec) {
    close_socket();
    return notify_closed(true);
  }
  if (closing_) return read();  // after our close frame only the end of the connection matters
  if (continuing) {
    in_end_ += received;
    in_begin_ += handle_frames({in_.data() + in_begin_, in_end_ - in_begin_});
    if (in_begin_ == in_end_) release_input();
  } else {
    const std::size_t handled = handle_frames({room.data(), received});
    if (handled < received) keep_input(room.subspan(handled, received - handled));
  }
  if (closing_) release_input();
  read();
}

std::span<std::uint8_t> WebSocketTransport::in_room() {
  const std::size_t kept = in_end_ - in_begin_;
  const std::size_t wanted = std::max(kReadRoom, frame_size_ > kept ? frame_size_ - kept : 0);
  if (in_.size() - in_end_ < wanted && in_begin_ > 0) {
    std::memmove(in_.data(), in_.data() + in_begin_, in_end_ - in_begin_);
    in_end_ -= in_begin_;
    in_begin_ = 0;
  }
  if (in_.size() - in_end_ < wanted / 2) in_.resize(in_end_ + wanted);
  return {in_.data() + in_end_, in_.size() - in_end_};
}

void WebSocketTransport::keep_input(std::span<const std::uint8_t> bytes) {
  in_.resize(std::max(bytes.size() + kReadRoom, frame_size_));
  std::memcpy(in_.data(), bytes.data(), bytes.size());
  in_begin_ = 0;
  in_end_ = bytes.size();
}

void WebSocketTransport::release_input() {
  in_begin_ = in_end_ = 0;
  frame_size_ = 0;
  std::vector<std::uint8_t>().swap(in_);
}

std::size_t WebSocketTransport::handle_frames(std::span<const std::uint8_t> bytes) {
  std::size_t handled = 0;
  frame_size_ = 0;
  while (!closing_ && handled < bytes.size()) {
    const auto rest = bytes.subspan(handled);
    auto parsed = parse_client_frame_header(rest);
    if (!parsed) {
      fail(kWsCloseProtocolError);
      break;
    }
    if (!parsed->has_value()) break;
    const WsFrameHeader& header = **parsed;
    const bool data = header.opcode == WsOpcode::kText || header.opcode == WsOpcode::kBinary ||
                      header.opcode == WsOpcode::kContinuation;
    if (data && header.payload_size > max_message_ - fragments_.size()) {
      fail(kWsCloseTooBig);
      break;
    }
    const std::size_t frame_size = header.header_size + static_cast<std::size_t>(header.payload_size);
    if (rest.size() < frame_size) {
      // Room for the whole frame, which the check above keeps bounded.
      frame_size_ = frame_size;
      break;
    }
    handled += frame_size;
    if (!handle_frame(header, rest.data() + header.header_size)) break;
  }
  return handled;
}

bool WebSocketTransport::handle_frame(const WsFrameHeader& header, const std::uint8_t* payload) {
  const auto size = static_cast<std::size_t>(header.payload_size);
  const auto unmasked = [&](std::string& into) {
    const std::size_t at = into.size();
    into.resize(at + size);
    unmask_copy(payload, reinterpret_cast<std::uint8_t*>(into.data()) + at, size, header.key);
  };
  switch (header.opcode) {
    case WsOpcode::kText:
    case WsOpcode::kBinary: {
      if (fragmented_) {
        fail(kWsCloseProtocolError);
        return false;
      }
      const bool binary = header.opcode == WsOpcode::kBinary;
      if (!header.fin) {
        fragmented_ = true;
        fragments_binary_ = binary;
        unmasked(fragments_);
        return true;
      }
      std::string message;
      unmasked(message);
      deliver(std::move(message), binary);
      return !closing_;
    }
    case WsOpcode::kContinuation: {
      if (!fragmented_) {
        fail(kWsCloseProtocolError);
        return false;
      }
      unmasked(fragments_);
      if (!header.fin) return true;
      fragmented_ = false;
      std::string message = std::move(fragments_);
      fragments_.clear();
      deliver(std::move(message), fragments_binary_);
      return !closing_;
    }
    case WsOpcode::kPing: {
      // One pong waiting at a time answers all pings so far, which keeps a client that
      // pings without reading from growing the queue.
      if (pong_queued_) return true;
      pong_queued_ = true;
      std::string body;
      unmasked(body);
      append_frame_header(pending_, WsOpcode::kPong, body.size());
      pending_ += body;
      if (!writing_) flush();
      return true;
    }
    case WsOpcode::kPong:
      return true;
    case WsOpcode::kClose: {
      // Answered with the client's code (or none, as it sent none), then the client
      // ends the TCP connection.
      std::string body;
      unmasked(body);
      if (body.size() == 1) {
        fail(kWsCloseProtocolError);
        return false;
      }
      closing_ = true;
      const auto code = body.empty() ? std::uint16_t{0}
                                     : static_cast<std::uint16_t>(
                                           (static_cast<std::uint8_t>(body[0]) << 8) |
                                           static_cast<std::uint8_t>(body[1]));
      queue_close(code);
      notify_closed(false);
      return false;
    }
  }
  return true;
}

void WebSocketTransport::deliver(std::string message, bool binary) {
  if (!binary && !is_valid_utf8(message)) return fail(kWsCloseInvalidPayload);
  auto owner = owner_.lock();
  if (!owner) return;
  auto packet = decode_frame(std::move(message), binary);
  if (!packet) return owner->close("parse error");
  owner->on_frame(*this, std::move(*packet));
}

void WebSocketTransport::fail(std::uint16_t code) {
  if (closing_) return;
  closing_ = true;
  queue_close(code);
  notify_closed(true);
}

void WebSocketTransport::write(const EnginePacket& packet) {
  if (closing_) return;
  if (packet.binary) {
    append_frame_header(pending_, WsOpcode::kBinary, packet.data.size());
  } else {
    append_frame_header(pending_, WsOpcode::kText, packet.data.size() + 1);
    pending_ += static_cast<char>(packet.type);
  }
  pending_ += packet.data;
  if (!writing_) flush();
}

void WebSocketTransport::close(bool flush_queued) {
  if (closing_ || !socket_.is_open()) return;
  closing_ = true;
  if (!flush_queued) pending_.clear();
  queue_close(kWsCloseNormal);
}

// `code` 0 sends a close frame without a body.
void WebSocketTransport::queue_close(std::uint16_t code) {
  append_frame_header(pending_, WsOpcode::kClose, code ? 2 : 0);
  if (code) {
    pending_ += static_cast<char>(code >> 8);
    pending_ += static_cast<char>(code & 0xFF);
  }
  if (!writing_) flush();
}

void WebSocketTransport::flush() {
  if (pending_.empty() || !socket_.is_open()) return;
  pong_queued_ = false;
  // The socket's send buffer nearly always takes everything at once, and then no write
  // operation (and no completion to run later) is needed. Whatever it does not take, and any
  // error, is left to the write operation, which meets the error again and reports it as
  // usual; so is the close frame, whose completion goes on with the closing.
  if (!closing_) {
    beast::error_code ec;
    const std::size_t sent = socket_.write_some(asio::buffer(pending_), ec);
    if (!ec && sent == pending_.size()) {
      pending_.clear();
      release_if_large(pending_);
      return;
    }
    if (!ec) pending_.erase(0, sent);
  }
  writing_ = true;
  sending_.swap(pending_);
  asio::async_write(socket_, asio::buffer(sending_),
                    [self = shared_from_this()](beast::error_code ec, std::size_t) {
                      self->on_written(ec);
                    });
}

void WebSocketTransport::on_written(beast::error_code ec) {
  writing_ = false;
  sending_.clear();
  release_if_large(sending_);
  if (ec) {
    pending_.clear();
    return close_socket();  // the read in flight fails and reports the end
  }
  if (!pending_.empty()) return flush();
  if (!closing_ || close_sent_) return;
  // The close frame is out: the client answers and ends the connection, which the read
  // loop sees; a client that never does is cut off after a while.
  close_sent_ = true;
  release_if_large(pending_);
  beast::error_code ignored;
  socket_.shutdown(tcp::socket::shutdown_send, ignored);
  if (!reading_) read();
  linger_timer_.expires_after(kLingerTime);
  linger_timer_.async_wait([self = shared_from_this()](beast::error_code wait_ec) {
    if (!wait_ec) self->close_socket();
  });
}

void WebSocketTransport::close_socket() {
  beast::error_code ignored;
  socket_.close(ignored);
  linger_timer_.cancel();
}

void WebSocketTransport::notify_closed(bool error) {
  if (notified_) return;
  notified_ = true;
  if (auto owner = owner_.lock()) owner->on_socket_closed(*this, error);
}

}  // namespace quillbay::server::realtime
