/*
 * Handles the byte level of server-side WebSocket framing. parse_client_frame_header reads a
 * client frame header from a growing read buffer, answering nullopt until enough bytes are present
 * and an error for anything the protocol forbids. unmask_copy removes the client's XOR mask from
 * the payload that follows, eight bytes at a time. append_frame_header writes the header of an
 * outgoing frame in the shortest length form. is_valid_utf8 checks text payloads.
 */
#include "realtime/websocket_frame.h"

#include <cstring>

namespace quillbay::server::realtime {
namespace {

bool is_known_opcode(std::uint8_t opcode) {
  // Opcodes 0-2 are data frames and 8-A control frames; 3-7 and B-F are reserved.
  return opcode <= 0x2 || (opcode >= 0x8 && opcode <= 0xA);
}

std::uint64_t read_big_endian(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

Result<std::optional<WsFrameHeader>> parse_client_frame_header(std::span<const std::uint8_t> bytes) {
  // Fewer than two bytes: the length form is not yet known.
  if (bytes.size() < 2) return std::optional<WsFrameHeader>{};
  const std::uint8_t first = bytes[0];
  const std::uint8_t second = bytes[1];
  // 0x70 covers RSV1-RSV3, which must be clear since no extension is negotiated.
  if ((first & 0x70) != 0) return Error{"reserved bits set"};
  const std::uint8_t opcode = first & 0x0F;
  if (!is_known_opcode(opcode)) return Error{"unknown opcode"};
  // The mask bit is tested before the length is read, so a two-byte unmasked header is refused at
  // once.
  if ((second & 0x80) == 0) return Error{"unmasked client frame"};

  WsFrameHeader header;
  header.fin = (first & 0x80) != 0;
  header.opcode = static_cast<WsOpcode>(opcode);
  const std::uint8_t length = second & 0x7F;
  std::size_t length_bytes = 0;
  if (length == 126) length_bytes = 2;
  if (length == 127) length_bytes = 8;
  // Two fixed bytes, the extended length, then the 4-byte key. For example, length 127 gives 2 + 8
  // + 4 = 14.
  header.header_size = 2 + length_bytes + 4;
  if (bytes.size() < header.header_size) return std::optional<WsFrameHeader>{};

  header.payload_size = length_bytes ? read_big_endian(bytes.data() + 2, length_bytes) : length;
  if ((length_bytes == 2 && header.payload_size < 126) ||
      (length_bytes == 8 && (header.payload_size <= 0xFFFF || header.payload_size >> 63))) {
    return Error{"non-minimal payload length"};
  }
  // Control frames (opcode 8 and up) must be final and carry at most 125 bytes.
  if (opcode >= 0x8 && (!header.fin || header.payload_size > 125)) {
    return Error{"fragmented or over-long control frame"};
  }
  // The key follows the length bytes directly.
  std::memcpy(header.key.data(), bytes.data() + 2 + length_bytes, 4);
  return std::optional<WsFrameHeader>{header};
}

void unmask_copy(const std::uint8_t* from, std::uint8_t* to, std::size_t size,
                 std::array<std::uint8_t, 4> key) {
  // A word at a time: the key repeated twice, in memory order, XORs eight bytes. Blocks of
  // four words let the compiler use vector registers.
  std::uint8_t key8[8];
  // The key is written out twice in memory order, so XOR with the word masks bytes key[0..3]
  // key[0..3] whatever the host byte order. Every block starts at a multiple of 8, keeping the key
  // phase aligned.
  for (std::size_t i = 0; i < 8; ++i) key8[i] = key[i % 4];
  std::uint64_t word_key = 0;
  std::memcpy(&word_key, key8, 8);
  std::size_t i = 0;
  for (; i + 32 <= size; i += 32) {
    std::uint64_t block[4];
    // Each chunk is read into a temporary before it is written, which lets from and to be the same
    // buffer.
    std::memcpy(block, from + i, 32);
    for (auto& word : block) word ^= word_key;
    std::memcpy(to + i, block, 32);
  }
  for (; i + 8 <= size; i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, from + i, 8);
    word ^= word_key;
    std::memcpy(to + i, &word, 8);
  }
  // The tail starts at a multiple of 8, so i % 4 keeps the key phase.
  for (; i < size; ++i) to[i] = from[i] ^ key[i % 4];
}

void append_frame_header(std::string& out, WsOpcode opcode, std::size_t payload_size) {
  // 0x80 sets FIN. The mask bit in the next byte stays clear, because server frames are unmasked.
  out += static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode));
  if (payload_size < 126) {
    out += static_cast<char>(payload_size);
    return;
  }
  const std::size_t length_bytes = payload_size <= 0xFFFF ? 2 : 8;
  out += static_cast<char>(length_bytes == 2 ? 126 : 127);
  // Big-endian, high byte first. For example, 65536 is written as 7F then 00 00 00 00 00 01 00 00.
  for (std::size_t i = length_bytes; i-- > 0;) {
    out += static_cast<char>((static_cast<std::uint64_t>(payload_size) >> (8 * i)) & 0xFF);
  }
}

bool is_valid_utf8(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    // ASCII runs, the common case, eight bytes at a time.
    if (i + 8 <= size) {
      std::uint64_t word = 0;
      std::memcpy(&word, bytes + i, 8);
      // The fast path applies when the high bit of all eight bytes is clear.
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    unsigned char low = 0x80;  // the range of the first continuation byte
    unsigned char high = 0xBF;
    // C0 and C1 are refused because they could only encode overlong forms; F5 and above are
    // refused by the final else.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
      if (lead == 0xE0) low = 0xA0;   // overlong
      if (lead == 0xED) high = 0x9F;  // surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
      if (lead == 0xF0) low = 0x90;   // overlong
      if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return false;
    }
    // The last continuation byte, at i + extra, must lie inside the text.
    if (i + extra >= size) return false;  // cut short
    // Only the first continuation byte has a narrowed range; later ones need only the 10xxxxxx
    // pattern.
    if (bytes[i + 1] < low || bytes[i + 1] > high) return false;
    for (std::size_t k = 2; k <= extra; ++k) {
      if ((bytes[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

}  // namespace quillbay::server::realtime
