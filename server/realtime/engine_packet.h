#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// Engine.IO protocol 4 packets and their two wire forms: one packet per WebSocket frame,
// and the long-polling payload (packets joined by the record separator, binary packets as
// "b" + base64). Pure functions, no I/O.
namespace quillbay::server::realtime {

enum class EngineType : char {
  kOpen = '0',
  kClose = '1',
  kPing = '2',
  kPong = '3',
  kMessage = '4',
  kUpgrade = '5',
  kNoop = '6',
};

struct EnginePacket {
  EngineType type = EngineType::kMessage;
  std::string data;     // text, or raw bytes when `binary`
  bool binary = false;  // only messages are ever binary

  static EnginePacket text(EngineType type, std::string data = {}) {
    return {type, std::move(data), false};
  }
  static EnginePacket bytes(std::string data) { return {EngineType::kMessage, std::move(data), true}; }
  bool operator==(const EnginePacket&) const = default;
};

// Separates packets in a long-polling payload.
inline constexpr char kRecordSeparator = '\x1e';

// The frame payload of `packet` over WebSocket: "<type><data>" for text packets (sent as a
// text frame), the raw bytes for binary ones (sent as a binary frame).
std::string encode_frame(const EnginePacket& packet);

// The packet a WebSocket frame carries; an error for an empty text frame or an unknown type.
Result<EnginePacket> decode_frame(std::string frame, bool binary);

// The long-polling body carrying `packets`, in order.
std::string encode_payload(std::span<const EnginePacket> packets);

// The packets of a long-polling body (a POST from the client); an error when any part is
// empty, of an unknown type or badly base64-encoded. An empty body is an error too.
Result<std::vector<EnginePacket>> decode_payload(std::string_view body);

}  // namespace quillbay::server::realtime
