#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

// WebSocket framing (RFC 6455) as a server speaks it: frames from the client are masked,
// frames to it are not, and no extension is ever negotiated (the RSV bits stay clear).
// Pure functions, no I/O; the transport keeps one frame in its read buffer at a time.
namespace quillbay::server::realtime {

enum class WsOpcode : std::uint8_t {
  kContinuation = 0x0,
  kText = 0x1,
  kBinary = 0x2,
  kClose = 0x8,
  kPing = 0x9,
  kPong = 0xA,
};

// Close codes the server sends.
inline constexpr std::uint16_t kWsCloseNormal = 1000;
inline constexpr std::uint16_t kWsCloseProtocolError = 1002;
inline constexpr std::uint16_t kWsCloseInvalidPayload = 1007;
inline constexpr std::uint16_t kWsCloseTooBig = 1009;

struct WsFrameHeader {
  bool fin = true;
  WsOpcode opcode = WsOpcode::kText;
  std::size_t header_size = 0;  // bytes before the payload
  std::uint64_t payload_size = 0;
  std::array<std::uint8_t, 4> key{};  // the masking key, in wire order
};

// The header of the client frame at the start of `bytes`: nullopt while it is incomplete,
// an error for anything a client may not send (an unmasked frame, RSV bits, an unknown
// opcode, a fragmented or over-long control frame, a non-minimal length).
Result<std::optional<WsFrameHeader>> parse_client_frame_header(std::span<const std::uint8_t> bytes);

// Writes `size` unmasked bytes of payload from `from` to `to` (which may be the same).
void unmask_copy(const std::uint8_t* from, std::uint8_t* to, std::size_t size,
                 std::array<std::uint8_t, 4> key);

// Appends the header of an unmasked, final server frame carrying `payload_size` bytes.
void append_frame_header(std::string& out, WsOpcode opcode, std::size_t payload_size);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF), as text frames must be.
bool is_valid_utf8(std::string_view text);

}  // namespace quillbay::server::realtime
