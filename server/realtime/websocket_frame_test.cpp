/*
 * Checks the frame functions with GoogleTest. Client headers of every length form are parsed, with
 * every proper prefix first required to report incomplete. Forbidden headers must be refused.
 * Unmasking is compared with the byte-by-byte XOR definition at an unaligned address and in place.
 * Server headers must use the shortest length form. A set of UTF-8 strings is sorted into valid
 * and invalid.
 */
#include "realtime/websocket_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace quillbay::server::realtime {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A masked client frame header as a client library writes it.
Bytes client_header(std::uint8_t first, std::uint64_t size, std::array<std::uint8_t, 4> key) {
  Bytes out{first};
  if (size < 126) {
    // The mask bit is ORed into the length byte.
    out.push_back(static_cast<std::uint8_t>(0x80 | size));
  } else if (size <= 0xFFFF) {
    // 0xFE is the mask bit plus 126, followed by a 16-bit length.
    out.insert(out.end(), {0xFE, static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)});
  } else {
    // 0xFF is the mask bit plus 127, followed by a 64-bit length.
    out.push_back(0xFF);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  }
  out.insert(out.end(), key.begin(), key.end());
  return out;
}

TEST(WebSocketFrameTest, ParsesClientHeadersOfEveryLengthForm) {
  constexpr std::array<std::uint8_t, 4> key{0x11, 0x22, 0x33, 0x44};
  struct Case {
    std::uint8_t first;
    std::uint64_t size;
    bool fin;
    WsOpcode opcode;
    std::size_t header_size;
  };
  const std::vector<Case> cases = {
      {0x81, 0, true, WsOpcode::kText, 6},
      {0x82, 125, true, WsOpcode::kBinary, 6},
      {0x82, 126, true, WsOpcode::kBinary, 8},
      {0x02, 16384, false, WsOpcode::kBinary, 8},
      {0x80, 65535, true, WsOpcode::kContinuation, 8},
      {0x82, 65536, true, WsOpcode::kBinary, 14},
      {0x88, 2, true, WsOpcode::kClose, 6},
      {0x89, 125, true, WsOpcode::kPing, 6},
      {0x8A, 0, true, WsOpcode::kPong, 6},
  };
  for (const auto& c : cases) {
    const Bytes bytes = client_header(c.first, c.size, key);
    // Every proper prefix is incomplete, never an error.
    for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
      auto partial = parse_client_frame_header(std::span(bytes.data(), cut));
      ASSERT_TRUE(partial) << c.size;
      EXPECT_FALSE(partial->has_value()) << c.size << " cut at " << cut;
    }
    auto parsed = parse_client_frame_header(bytes);
    ASSERT_TRUE(parsed && parsed->has_value()) << c.size;
    const WsFrameHeader& header = **parsed;
    EXPECT_EQ(header.fin, c.fin);
    EXPECT_EQ(header.opcode, c.opcode);
    EXPECT_EQ(header.payload_size, c.size);
    EXPECT_EQ(header.header_size, c.header_size);
    EXPECT_EQ(header.key, key);
  }
}

TEST(WebSocketFrameTest, RefusesWhatAClientMayNotSend) {
  const std::vector<std::pair<Bytes, std::string>> cases = {
      {{0x81, 0x05}, "unmasked"},
      {{0xC1, 0x80, 1, 2, 3, 4}, "RSV1 without an extension"},
      {{0x91, 0x80, 1, 2, 3, 4}, "RSV3"},
      {{0x83, 0x80, 1, 2, 3, 4}, "reserved data opcode"},
      {{0x8B, 0x80, 1, 2, 3, 4}, "reserved control opcode"},
      {{0x09, 0x80, 1, 2, 3, 4}, "fragmented ping"},
      {{0x88, 0xFE, 0x00, 0x7E, 1, 2, 3, 4}, "close frame over 125 bytes"},
      {{0x82, 0xFE, 0x00, 0x7D, 1, 2, 3, 4}, "16-bit length for a short payload"},
      {{0x82, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4}, "64-bit length for a 16-bit payload"},
      {{0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}, "length with the top bit set"},
  };
  for (const auto& [bytes, what] : cases) {
    EXPECT_FALSE(parse_client_frame_header(bytes)) << what;
  }
}

TEST(WebSocketFrameTest, UnmaskingMatchesTheBytewiseDefinition) {
  constexpr std::array<std::uint8_t, 4> key{0xA5, 0x00, 0xFF, 0x3C};
  // The sizes straddle the 8-byte word and 32-byte block boundaries, so each unmasking loop and
  // the tail run.
  for (std::size_t size : {0, 1, 3, 4, 7, 8, 9, 15, 16, 17, 31, 1000, 16384, 16389}) {
    // One extra byte lets the source start at offset 1, an unaligned address.
    Bytes masked(size + 1);
    for (std::size_t i = 0; i < masked.size(); ++i) masked[i] = static_cast<std::uint8_t>(i * 31 + 7);
    Bytes expected(size);
    for (std::size_t i = 0; i < size; ++i) expected[i] = masked[i + 1] ^ key[i % 4];
    // From an odd address into another buffer, and in place.
    Bytes copied(size);
    unmask_copy(masked.data() + 1, copied.data(), size, key);
    EXPECT_EQ(copied, expected) << size;
    Bytes in_place(masked.begin() + 1, masked.end());
    unmask_copy(in_place.data(), in_place.data(), size, key);
    EXPECT_EQ(in_place, expected) << size;
  }
}

TEST(WebSocketFrameTest, ServerHeadersUseTheShortestLengthForm) {
  struct Case {
    WsOpcode opcode;
    std::size_t size;
    std::string header;
  };
  const std::vector<Case> cases = {
      {WsOpcode::kText, 0, std::string("\x81\x00", 2)},
      {WsOpcode::kText, 125, "\x81\x7D"},
      {WsOpcode::kBinary, 126, std::string("\x82\x7E\x00\x7E", 4)},
      {WsOpcode::kBinary, 65535, "\x82\x7E\xFF\xFF"},
      {WsOpcode::kBinary, 65536, std::string("\x82\x7F\x00\x00\x00\x00\x00\x01\x00\x00", 10)},
      {WsOpcode::kClose, 2, "\x88\x02"},
      {WsOpcode::kPong, 4, "\x8A\x04"},
  };
  for (const auto& c : cases) {
    // A non-empty prefix proves the header is appended, not written over the string.
    std::string out = "prefix";
    append_frame_header(out, c.opcode, c.size);
    EXPECT_EQ(out, "prefix" + c.header) << c.size;
  }
}

TEST(WebSocketFrameTest, ValidatesUtf8) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"", true},
      {"42/bench,[\"audio\",{\"_placeholder\":true,\"num\":0},17]", true},
      {"¿Qué tal? 面接 🎤 and a longer ASCII tail", true},
      {"\x7F", true},
      {"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
      {"\xED\x9F\xBF", true},       // U+D7FF, just below the surrogates
      {"\x80", false},              // a lone continuation byte
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xF0\x80\x80\xAF", false},  // overlong, four bytes
      {"\xED\xA0\x80", false},      // a surrogate
      {"\xF4\x90\x80\x80", false},  // past U+10FFFF
      {"\xF5\x80\x80\x80", false},
      {"abc\xE2\x82", false},       // cut short
      {"abcdefgh\xC3", false},      // cut short after a whole ASCII word
      {"\xE2\x28\xA1", false},      // a bad continuation byte
  };
  for (const auto& [text, valid] : cases) EXPECT_EQ(is_valid_utf8(text), valid) << text;
}

}  // namespace
}  // namespace quillbay::server::realtime
