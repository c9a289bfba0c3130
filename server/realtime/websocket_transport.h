#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "realtime/engine.h"
#include "realtime/websocket_frame.h"

namespace quillbay::server::realtime {

// One WebSocket carrying Engine.IO packets, one per message. Beast answers the upgrade;
// the frames are read and written here, straight on the TCP socket: once the socket is
// readable, one large read takes whatever the client sent (usually a whole event with its
// attachment), and frames queued while a write is in flight leave together in the next
// one. Lives on the strand of the connection it serves (or will serve); every member
// belongs to that strand.
class WebSocketTransport : public std::enable_shared_from_this<WebSocketTransport> {
 public:
  using UpgradeRequest = boost::beast::http::request<boost::beast::http::empty_body>;

  // `socket` may come from any io_context; it is moved onto `strand`. Messages over
  // `max_message` bytes close the WebSocket with 1009.
  WebSocketTransport(Strand strand, boost::asio::ip::tcp::socket socket, std::size_t max_message);

  // Answers the upgrade request; `done(true)` once the WebSocket is open.
  void accept(UpgradeRequest request, std::function<void(bool)> done);
  // Reads messages until the socket ends, handing them to `owner`.
  void start_reading(std::weak_ptr<EngineConnection> owner);
  // Queues one packet as one message.
  void write(const EnginePacket& packet);
  // Closes the WebSocket, after the queued messages when `flush`, else after the write in
  // flight.
  void close(bool flush);
  std::size_t queued_bytes() const { return pending_.size() + sending_.size(); }
  const Strand& strand() const { return strand_; }

 private:
  // Waits until the socket is readable, then reads what it has.
  void read();
  void on_readable(boost::system::error_code ec);
  // Read room after the bytes kept in `in_`.
  std::span<std::uint8_t> in_room();
  // Keeps the start of a frame that the next read completes.
  void keep_input(std::span<const std::uint8_t> bytes);
  void release_input();
  // Handles the complete frames at the start of `bytes` (none once closing); returns how
  // many bytes they took.
  std::size_t handle_frames(std::span<const std::uint8_t> bytes);
  bool handle_frame(const WsFrameHeader& header, const std::uint8_t* payload);
  void deliver(std::string message, bool binary);
  // Ends the WebSocket for a client's protocol violation.
  void fail(std::uint16_t code);
  void queue_close(std::uint16_t code);
  void flush();
  void on_written(boost::system::error_code ec);
  void close_socket();
  // Tells the owner, once, that the WebSocket is gone (`error`: not a clean close).
  void notify_closed(bool error);

  Strand strand_;
  boost::asio::ip::tcp::socket socket_;
  const std::size_t max_message_;
  std::weak_ptr<EngineConnection> owner_;
  // Received bytes of a frame not yet complete are in_[in_begin_, in_end_); empty and
  // without storage between frames.
  std::vector<std::uint8_t> in_;
  std::size_t in_begin_ = 0;
  std::size_t in_end_ = 0;
  std::size_t frame_size_ = 0;  // of that frame, once its header is in
  // A message arriving in several frames.
  std::string fragments_;
  bool fragmented_ = false;
  bool fragments_binary_ = false;
  // Encoded frames: `pending_` waits for the write of `sending_` to finish.
  std::string pending_;
  std::string sending_;
  bool reading_ = false;
  bool writing_ = false;
  bool pong_queued_ = false;  // a pong is in `pending_`
  bool closing_ = false;     // a close frame is queued; nothing else is sent or delivered
  bool close_sent_ = false;  // ... and written: waiting for the client to end the TCP connection
  bool notified_ = false;
  boost::asio::steady_timer linger_timer_;  // bounds that wait
};

}  // namespace quillbay::server::realtime
