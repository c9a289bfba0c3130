#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

#include "realtime/engine.h"

namespace quillbay::server::realtime {

// One WebSocket carrying Engine.IO packets, one per frame. Lives on the strand of the
// connection it serves (or will serve); every member belongs to that strand.
class WebSocketTransport : public std::enable_shared_from_this<WebSocketTransport> {
 public:
  using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

  // `socket` may come from any io_context; it is moved onto `strand`.
  WebSocketTransport(Strand strand, boost::asio::ip::tcp::socket socket, std::size_t max_message);

  // Answers the upgrade request; `done(true)` once the WebSocket is open.
  void accept(UpgradeRequest request, std::function<void(bool)> done);
  // Reads frames until the socket ends, handing them to `owner`.
  void start_reading(std::weak_ptr<EngineConnection> owner);
  // Queues one packet as one frame.
  void write(const EnginePacket& packet);
  // Closes the WebSocket, after the queued frames when `flush`, else after the frame
  // being written.
  void close(bool flush);
  std::size_t queued_bytes() const { return queued_bytes_; }
  const Strand& strand() const { return strand_; }

 private:
  struct Frame {
    std::string data;
    bool binary;
  };
  void read();
  void write_next();
  void finish_close();

  Strand strand_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer read_buffer_;
  std::weak_ptr<EngineConnection> owner_;
  std::deque<Frame> frames_;
  std::size_t queued_bytes_ = 0;
  bool writing_ = false;
  bool closing_ = false;
  bool close_sent_ = false;
};

}  // namespace quillbay::server::realtime
