// libFuzzer target: the Socket.IO packet decoder fed a sequence of Engine.IO messages.
// The input is split at record separators; a part starting with 'B' is a binary message
// (the rest of the part), any other part a text message. Every completed packet must
// survive a round trip through the encoder unchanged (except that a binary packet whose
// placeholders were all unused comes back as its text type).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "realtime/socket_packet.h"

using quillbay::server::realtime::EnginePacket;
using quillbay::server::realtime::EngineType;
using quillbay::server::realtime::encode_packet;
using quillbay::server::realtime::SocketDecoder;
using quillbay::server::realtime::SocketPacket;
using quillbay::server::realtime::SocketType;

namespace {

SocketType text_type(SocketType type) {
  if (type == SocketType::kBinaryEvent) return SocketType::kEvent;
  if (type == SocketType::kBinaryAck) return SocketType::kAck;
  return type;
}

bool round_trips(SocketPacket packet) {
  SocketDecoder decoder;
  for (const auto& message : encode_packet(packet)) {
    auto step = decoder.feed(message);
    if (!step) return false;
    if (!step->has_value()) continue;
    SocketPacket again = std::move(**step);
    again.type = text_type(again.type);
    packet.type = text_type(packet.type);
    return again == packet;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  SocketDecoder decoder;
  while (true) {
    const std::size_t end = input.find('\x1e');
    const std::string_view part = input.substr(0, end);
    const EnginePacket message = !part.empty() && part[0] == 'B'
                                     ? EnginePacket::bytes(std::string(part.substr(1)))
                                     : EnginePacket::text(EngineType::kMessage, std::string(part));
    auto step = decoder.feed(message);
    if (!step) break;  // a real connection would be closed here
    if (step->has_value() && !round_trips(**step)) __builtin_trap();
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
