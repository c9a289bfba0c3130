/*
 * Checks the packet codec against fixed expected wire strings. Each table pairs a value with its
 * exact encoding, and the test asserts both directions, so encoding and decoding must agree byte
 * for byte. Separate lists hold malformed inputs that must be rejected. The tests cover base64,
 * single WebSocket frames and whole long-polling bodies, including empty binary packets and
 * separators at the edges.
 */
#include "realtime/engine_packet.h"

#include <gtest/gtest.h>

#include "realtime/base64.h"

namespace quillbay::server::realtime {
namespace {

using P = EnginePacket;
using T = EngineType;

TEST(Base64Test, RoundTripsAndRejectsMalformedText) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // The cases cover every padding length (none, one '=' and two) and the last two alphabet
  // characters.
  const std::vector<Case> cases = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {std::string("\x00\xff\x10", 3), "AP8Q"},
      {std::string("\xfb\xff", 2), "+/8="},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.bytes), c.text);
    EXPECT_EQ(base64_decode(c.text), c.bytes) << c.text;
  }
  // Wrong lengths, misplaced or surplus padding, characters outside the standard alphabet and
  // padding in the middle must all decode to nullopt.
  for (std::string bad : {"Zg=", "Zg", "Z===", "Zm=v", "Zm9v=", "Zm9v====", "Zm-v", "Zg==Zg=="}) {
    EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
  }
}

TEST(EnginePacketTest, FramesEncodeAndDecodeByType) {
  struct Case {
    P packet;
    std::string frame;
    bool binary;
  };
  // There is one case per packet type, plus binary frames that are passed through byte for byte,
  // including an empty one.
  const std::vector<Case> cases = {
      {P::text(T::kOpen, R"({"sid":"abc"})"), R"(0{"sid":"abc"})", false},
      {P::text(T::kClose), "1", false},
      {P::text(T::kPing), "2", false},
      {P::text(T::kPing, "probe"), "2probe", false},
      {P::text(T::kPong, "probe"), "3probe", false},
      {P::text(T::kMessage, "2[\"hi\"]"), "42[\"hi\"]", false},
      {P::text(T::kUpgrade), "5", false},
      {P::text(T::kNoop), "6", false},
      {P::bytes(std::string("\x01\x00\x02", 3)), std::string("\x01\x00\x02", 3), true},
      {P::bytes(""), "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_frame(c.packet), c.frame);
    auto decoded = decode_frame(c.frame, c.binary);
    ASSERT_TRUE(decoded) << c.frame;
    EXPECT_EQ(*decoded, c.packet) << c.frame;
  }
}

TEST(EnginePacketTest, RejectsTextFramesWithoutAKnownType) {
  // Empty text, a digit past '6', a letter, the binary marker 'b' and the record separator all
  // lack a known type as text frames.
  for (std::string bad : {"", "7", "x", "b", "\x1e"}) {
    EXPECT_FALSE(decode_frame(bad, false)) << bad;
  }
}

TEST(EnginePacketTest, PayloadsJoinPacketsWithRecordSeparatorAndBase64) {
  struct Case {
    std::vector<P> packets;
    std::string body;
  };
  // Each body must re-encode exactly. The last case shows an empty binary packet encodes as a lone
  // 'b' and still decodes.
  const std::vector<Case> cases = {
      {{P::text(T::kNoop)}, "6"},
      {{P::text(T::kMessage, "hello"), P::text(T::kPing)}, "4hello\x1e" "2"},
      {{P::text(T::kMessage, "451-[\"a\",{\"_placeholder\":true,\"num\":0}]"),
        P::bytes(std::string("\x01\x02\x03", 3))},
       "4451-[\"a\",{\"_placeholder\":true,\"num\":0}]\x1e" "bAQID"},
      {{P::text(T::kMessage, "\xe2\x82\xac"), P::text(T::kClose)}, "4\xe2\x82\xac\x1e" "1"},
      {{P::bytes(""), P::text(T::kMessage)}, "b\x1e" "4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encode_payload(c.packets), c.body);
    auto decoded = decode_payload(c.body);
    ASSERT_TRUE(decoded) << c.body;
    EXPECT_EQ(*decoded, c.packets) << c.body;
  }
}

TEST(EnginePacketTest, RejectsMalformedPayloads) {
  // Each body has a single defect, either placement of empty parts or a bad part after a good one,
  // so rejection must come from that defect.
  const std::vector<std::string> bad = {
      "",                // no packet at all
      "4a\x1e",          // empty trailing part
      "\x1e" "4a",       // empty leading part
      "4a\x1e\x1e" "4b",  // empty middle part
      "9",               // unknown type
      "bAQI",            // base64 of the wrong length
      "b!!!!",           // outside the alphabet
      "4a\x1ezz",        // unknown type after a good packet
  };
  for (const auto& body : bad) EXPECT_FALSE(decode_payload(body)) << body;
}

}  // namespace
}  // namespace quillbay::server::realtime
