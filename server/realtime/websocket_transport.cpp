#include "realtime/websocket_transport.h"

#include <boost/asio/buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

namespace quillbay::server::realtime {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;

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

}  // namespace

WebSocketTransport::WebSocketTransport(Strand strand, tcp::socket socket, std::size_t max_message)
    : strand_(strand), ws_(rehome(std::move(socket), strand)) {
  // Events are small and latency-bound: never hold one back waiting to coalesce.
  beast::error_code ignored;
  beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
  ws_.read_message_max(max_message);
  websocket::stream_base::timeout timeouts{};
  timeouts.handshake_timeout = std::chrono::seconds(10);
  timeouts.idle_timeout = websocket::stream_base::none();  // the Engine.IO heartbeat watches
  timeouts.keep_alive_pings = false;
  ws_.set_option(timeouts);
  ws_.auto_fragment(false);
}

void WebSocketTransport::accept(UpgradeRequest request, std::function<void(bool)> done) {
  if (!beast::get_lowest_layer(ws_).socket().is_open()) {
    asio::post(strand_, [done = std::move(done)] { done(false); });
    return;
  }
  auto shared_request = std::make_shared<UpgradeRequest>(std::move(request));
  ws_.async_accept(*shared_request, [self = shared_from_this(), shared_request,
                                     done = std::move(done)](beast::error_code ec) {
    done(!ec);
  });
}

void WebSocketTransport::start_reading(std::weak_ptr<EngineConnection> owner) {
  owner_ = std::move(owner);
  read();
}

void WebSocketTransport::read() {
  ws_.async_read(read_buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
    auto owner = self->owner_.lock();
    if (ec) {
      if (owner) owner->on_socket_closed(*self, ec != websocket::error::closed);
      return;
    }
    const bool binary = !self->ws_.got_text();
    std::string frame = beast::buffers_to_string(self->read_buffer_.data());
    self->read_buffer_.consume(self->read_buffer_.size());
    if (!owner) return;
    auto packet = decode_frame(std::move(frame), binary);
    if (!packet) {
      owner->close("parse error");
      return;
    }
    owner->on_frame(*self, std::move(*packet));
    self->read();
  });
}

void WebSocketTransport::write(const EnginePacket& packet) {
  if (closing_) return;
  frames_.push_back({encode_frame(packet), packet.binary});
  queued_bytes_ += frames_.back().data.size();
  if (!writing_) write_next();
}

void WebSocketTransport::write_next() {
  if (frames_.empty()) {
    writing_ = false;
    if (closing_) finish_close();
    return;
  }
  writing_ = true;
  ws_.text(!frames_.front().binary);
  ws_.async_write(asio::buffer(frames_.front().data),
                  [self = shared_from_this()](beast::error_code ec, std::size_t) {
                    self->queued_bytes_ -= self->frames_.front().data.size();
                    self->frames_.pop_front();
                    if (ec) {
                      self->writing_ = false;
                      self->frames_.clear();
                      self->queued_bytes_ = 0;
                      beast::error_code ignored;
                      beast::get_lowest_layer(self->ws_).socket().close(ignored);
                      return;
                    }
                    self->write_next();
                  });
}

void WebSocketTransport::close(bool flush) {
  if (closing_) return;
  closing_ = true;
  if (!flush && writing_) {
    // Keep only the frame being written: Beast needs it until its write completes.
    while (frames_.size() > 1) {
      queued_bytes_ -= frames_.back().data.size();
      frames_.pop_back();
    }
  } else if (!flush) {
    frames_.clear();
    queued_bytes_ = 0;
  }
  if (!writing_) finish_close();
}

void WebSocketTransport::finish_close() {
  if (close_sent_) return;
  close_sent_ = true;
  if (!ws_.is_open()) {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
    return;
  }
  ws_.async_close(websocket::close_code::normal, [self = shared_from_this()](beast::error_code) {
    beast::error_code ignored;
    beast::get_lowest_layer(self->ws_).socket().close(ignored);
  });
}

}  // namespace quillbay::server::realtime
