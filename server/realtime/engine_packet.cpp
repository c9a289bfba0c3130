/*
 * Converts Engine.IO packets to and from their two wire forms without any I/O. WebSocket frames
 * carry one packet each: text packets as a type digit plus data, binary packets as raw bytes.
 * Long-polling bodies join packets with the record separator, and binary packets become 'b' plus
 * base64. Payload decoding splits the body on the separator, then decodes each part on the 'b' or
 * text path, and fails on the first bad part.
 */
#include "realtime/engine_packet.h"

#include "realtime/base64.h"

namespace quillbay::server::realtime {
namespace {

// '0' to '6' are exactly the EngineType values, so the cast in text_type always yields a defined
// enumerator.
bool is_type(char c) { return c >= '0' && c <= '6'; }

Result<EngineType> text_type(std::string_view text) {
  if (text.empty()) return Error{"empty packet"};
  if (!is_type(text[0])) return Error{"unknown packet type"};
  return static_cast<EngineType>(text[0]);
}

Result<EnginePacket> decode_text(std::string_view text) {
  const auto type = text_type(text);
  if (!type) return Error{type.error()};
  return EnginePacket::text(*type, std::string(text.substr(1)));
}

void append_packet(std::string& out, const EnginePacket& packet) {
  if (packet.binary) {
    out += 'b';
    out += base64_encode(packet.data);
  } else {
    out += static_cast<char>(packet.type);
    out += packet.data;
  }
}

}  // namespace

std::string encode_frame(const EnginePacket& packet) {
  if (packet.binary) return packet.data;
  std::string out;
  out.reserve(packet.data.size() + 1);
  out += static_cast<char>(packet.type);
  out += packet.data;
  return out;
}

Result<EnginePacket> decode_frame(std::string frame, bool binary) {
  if (binary) return EnginePacket::bytes(std::move(frame));
  const auto type = text_type(frame);
  if (!type) return Error{type.error()};
  frame.erase(0, 1);  // in place: the frame's buffer becomes the packet's
  return EnginePacket::text(*type, std::move(frame));
}

std::string encode_payload(std::span<const EnginePacket> packets) {
  std::size_t size = packets.size();
  // Only a reserve hint. Binary data grows by about 4/3 plus slack for padding and 'b', and the
  // packet count covers the type characters and separators. For example, 3 bytes reserve 8 for an
  // actual "b" plus 4 characters.
  for (const auto& packet : packets) size += packet.binary ? packet.data.size() * 4 / 3 + 4 : packet.data.size();
  std::string out;
  out.reserve(size);
  for (std::size_t i = 0; i < packets.size(); ++i) {
    if (i > 0) out += kRecordSeparator;
    append_packet(out, packets[i]);
  }
  return out;
}

Result<std::vector<EnginePacket>> decode_payload(std::string_view body) {
  std::vector<EnginePacket> packets;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = body.find(kRecordSeparator, start);
    const std::string_view part =
        body.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // A part starting with 'b' is binary even when the data after it is empty. A bare "b" decodes
    // to an empty byte packet, since empty text is valid base64.
    if (!part.empty() && part[0] == 'b') {
      auto bytes = base64_decode(part.substr(1));
      if (!bytes) return Error{"malformed base64 packet"};
      packets.push_back(EnginePacket::bytes(std::move(*bytes)));
    } else {
      auto packet = decode_text(part);
      if (!packet) return Error{packet.error()};
      packets.push_back(std::move(*packet));
    }
    // The loop always decodes at least one part, so an empty body, or an empty leading, middle or
    // trailing part, reaches decode_text and fails as an empty packet.
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return packets;
}

}  // namespace quillbay::server::realtime
