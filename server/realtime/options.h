#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quillbay::server::realtime {

// Settings of a realtime server. The defaults are those of the reference Socket.IO server,
// so that the official client behaves exactly as it does against it.
struct Options {
  // The server pings every `ping_interval`; no pong within `ping_timeout` closes the
  // connection. Both are announced to the client in the handshake.
  std::chrono::milliseconds ping_interval{25000};
  std::chrono::milliseconds ping_timeout{20000};
  // How long a WebSocket probe may take to complete the upgrade from long-polling.
  std::chrono::milliseconds upgrade_timeout{10000};
  // A connection that has joined no namespace within this time is closed.
  std::chrono::milliseconds connect_timeout{45000};
  // Largest HTTP body or WebSocket message accepted from a client, in bytes (announced as
  // maxPayload).
  std::size_t max_payload = 1'000'000;
  // Bytes waiting to be sent to one client beyond which it is disconnected as too slow.
  std::size_t max_buffered_bytes = std::size_t{8} << 20;
  bool allow_polling = true;
  bool allow_websocket = true;
  // Browser origins ("scheme://host[:port]", or "*" for any) whose long-polling requests
  // get CORS headers.
  std::vector<std::string> cors_origins;
  // Network threads of the realtime server (its own, apart from the HTTP listener's).
  unsigned threads = 1;
};

}  // namespace quillbay::server::realtime
