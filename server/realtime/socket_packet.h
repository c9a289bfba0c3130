#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "realtime/engine_packet.h"

// Socket.IO protocol 5 packets: the text form "<type>[<attachments>-][<nsp>,][<id>][<json>]"
// and the binary attachments that follow BINARY_EVENT / BINARY_ACK packets as separate
// Engine.IO messages. Byte buffers are nlohmann::json binary values in memory and numbered
// placeholders ({"_placeholder":true,"num":n}) on the wire. Pure code, no I/O.
namespace quillbay::server::realtime {

enum class SocketType : int {
  kConnect = 0,
  kDisconnect = 1,
  kEvent = 2,
  kAck = 3,
  kConnectError = 4,
  kBinaryEvent = 5,
  kBinaryAck = 6,
};

struct SocketPacket {
  SocketType type = SocketType::kEvent;
  std::string nsp = "/";
  std::optional<std::uint64_t> id;   // acknowledgement id
  std::optional<nlohmann::json> data;  // byte buffers as json binary values

  bool operator==(const SocketPacket&) const = default;
};

// Limits a decoder enforces on what a peer sends.
inline constexpr std::size_t kMaxAttachments = 10;
inline constexpr std::size_t kMaxJsonDepth = 32;

// The Engine.IO messages carrying `packet`: its text form, then one binary message per
// byte buffer in its data (EVENT and ACK become BINARY_EVENT and BINARY_ACK when the data
// holds any).
std::vector<EnginePacket> encode_packet(SocketPacket packet);

// Reassembles packets from the Engine.IO messages of one connection, in order. Owned by
// one connection and used from its strand only.
class SocketDecoder {
 public:
  // Feeds one message. Returns the completed packet, nullopt while a binary packet still
  // waits for attachments, or an error for anything the protocol does not allow (after
  // which the connection is to be closed).
  Result<std::optional<SocketPacket>> feed(EnginePacket message);

  // Whether a binary packet is waiting for attachments.
  bool reconstructing() const { return pending_.has_value(); }

 private:
  std::optional<SocketPacket> pending_;
  std::size_t expected_ = 0;
  std::vector<std::string> buffers_;
};

// Parses the text form of a packet and checks its payload against its type; placeholders
// stay in place. `attachments` receives the announced attachment count (0 for text types).
Result<SocketPacket> decode_text_packet(std::string_view text, std::size_t& attachments);

// `data` with every placeholder replaced by its buffer; an error for a placeholder whose
// number is out of range.
Result<nlohmann::json> fill_placeholders(nlohmann::json data, std::vector<std::string>& buffers);

// `value` as compact JSON text; invalid UTF-8 in strings is replaced, never thrown.
std::string to_json_text(const nlohmann::json& value);

}  // namespace quillbay::server::realtime
