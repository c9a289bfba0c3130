/*
 * Checks the packet codec with GoogleTest. Each packet type is encoded, compared with its expected
 * wire text and attachments, then fed back through one SocketDecoder and compared with the
 * original. Further cases check that the data alone picks the binary types, that client text forms
 * decode, that a list of malformed texts and bad attachment sequences fail, that attachments are
 * matched by number rather than by arrival, and that invalid outgoing UTF-8 is replaced.
 */
#include "realtime/socket_packet.h"

#include <gtest/gtest.h>

namespace quillbay::server::realtime {
namespace {

using nlohmann::json;
using T = SocketType;

// Builds the in-memory form of a byte buffer, a json binary value.
json bytes(std::initializer_list<std::uint8_t> values) {
  return json::binary(std::vector<std::uint8_t>(values));
}

// Builds the same bytes as they travel in an Engine.IO binary message.
std::string raw(std::initializer_list<std::uint8_t> values) {
  return std::string(values.begin(), values.end());
}

// Runs every message through one decoder and returns the packet it completes.
Result<std::optional<SocketPacket>> decode_all(const std::vector<EnginePacket>& messages) {
  SocketDecoder decoder;
  // Starts as success-without-packet, so an empty message list yields that rather than an error.
  Result<std::optional<SocketPacket>> last = std::optional<SocketPacket>{};
  for (const auto& message : messages) {
    last = decoder.feed(message);
    // Stops at the first error so it is what the caller sees.
    if (!last) return last;
  }
  return last;
}

// The wire text doubles as the failure label for each case.
TEST(SocketPacketTest, EncodesAndDecodesEveryPacketType) {
  struct Case {
    SocketPacket packet;
    std::string text;
    std::vector<std::string> attachments;
  };
  const std::vector<Case> cases = {
      {{T::kConnect, "/", {}, {}}, "0", {}},
      {{T::kConnect, "/interview", {}, json{{"token", "abc"}}}, R"(0/interview,{"token":"abc"})", {}},
      {{T::kConnect, "/", {}, json{{"sid", "x1"}}}, R"(0{"sid":"x1"})", {}},
      {{T::kDisconnect, "/chat", {}, {}}, "1/chat,", {}},
      {{T::kDisconnect, "/", {}, {}}, "1", {}},
      {{T::kEvent, "/", {}, json{"hello", 1}}, R"(2["hello",1])", {}},
      {{T::kEvent, "/a", 12, json{"ask", {{"q", "é"}}}}, R"(2/a,12["ask",{"q":"é"}])", {}},
      {{T::kAck, "/a", 12, json::array()}, "3/a,12[]", {}},
      {{T::kConnectError, "/x", {}, json{{"message", "Invalid namespace"}}},
       R"(4/x,{"message":"Invalid namespace"})", {}},
      {{T::kBinaryEvent, "/", {}, json{"audio", bytes({1, 2, 3})}},
       R"(51-["audio",{"_placeholder":true,"num":0}])", {raw({1, 2, 3})}},
      {{T::kBinaryEvent, "/interview", 7, json{"two", bytes({9}), {{"b", bytes({})}}}},
       R"(52-/interview,7["two",{"_placeholder":true,"num":0},{"b":{"_placeholder":true,"num":1}}])",
       {raw({9}), ""}},
      {{T::kBinaryAck, "/", 3, json{bytes({0, 255})}}, R"(61-3[{"_placeholder":true,"num":0}])",
       {raw({0, 255})}},
  };
  for (const auto& c : cases) {
    const auto messages = encode_packet(c.packet);
    // Asserted before indexing so a short result cannot read past the vector.
    ASSERT_EQ(messages.size(), 1 + c.attachments.size()) << c.text;
    EXPECT_EQ(messages[0], EnginePacket::text(EngineType::kMessage, c.text));
    for (std::size_t i = 0; i < c.attachments.size(); ++i) {
      EXPECT_EQ(messages[i + 1], EnginePacket::bytes(c.attachments[i])) << c.text;
    }
    auto decoded = decode_all(messages);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    ASSERT_TRUE(decoded->has_value()) << c.text;
    // Equality covers the type as well, so binary cases must decode back with their binary type.
    EXPECT_EQ(**decoded, c.packet) << c.text;
  }
}

// EVENT and ACK with bytes become "51-" and "61-4-". BINARY_EVENT without bytes becomes "2" with
// no attachment message.
TEST(SocketPacketTest, TheDataAloneDecidesBetweenTextAndBinaryTypes) {
  const auto event = encode_packet({T::kEvent, "/", {}, json{"a", bytes({1})}});
  EXPECT_EQ(event[0].data, R"(51-["a",{"_placeholder":true,"num":0}])");
  const auto ack = encode_packet({T::kAck, "/", 4, json{bytes({1})}});
  EXPECT_EQ(ack[0].data, R"(61-4[{"_placeholder":true,"num":0}])");
  const auto no_bytes = encode_packet({T::kBinaryEvent, "/", {}, json{"a", 1}});
  EXPECT_EQ(no_bytes[0].data, R"(2["a",1])");
  EXPECT_EQ(no_bytes.size(), 1u);
}

// Each text is decoded alone, without a SocketDecoder.
TEST(SocketPacketTest, DecodesWhatTheOfficialClientSends) {
  struct Case {
    std::string text;
    SocketPacket packet;
  };
  const std::vector<Case> cases = {
      {"0/practice,", {T::kConnect, "/practice", {}, {}}},
      {"0/practice", {T::kConnect, "/practice", {}, {}}},
      {"2/q,[\"message:send\",{\"message\":\"hi\"}]",
       {T::kEvent, "/q", {}, json{"message:send", {{"message", "hi"}}}}},
      {"21[\"x\"]", {T::kEvent, "/", 1, json{"x"}}},
      {"2[42]", {T::kEvent, "/", {}, json{42}}},  // numeric event names are allowed
      {"1/q,", {T::kDisconnect, "/q", {}, {}}},
  };
  for (const auto& c : cases) {
    // Starts at 99 so the expectation below proves the function resets it to 0 for text types.
    std::size_t attachments = 99;
    auto decoded = decode_text_packet(c.text, attachments);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, c.packet) << c.text;
    EXPECT_EQ(attachments, 0u);
  }
}

// Every text must fail decode_text_packet; the comment beside each names the rule it breaks.
TEST(SocketPacketTest, RejectsPacketsTheProtocolDoesNotAllow) {
  const std::vector<std::string> bad = {
      "",                            // nothing
      "7",                           // unknown type
      "x[]",                         // not a type digit
      "2",                           // event without data
      "2[]",                         // event without a name
      "2{\"a\":1}",                  // event data not an array
      "2[true]",                     // event name neither string nor number
      "2[\"connect\"]",              // reserved name
      "2[\"disconnect\",1]",         // reserved name
      "2[\"a\"",                     // truncated JSON
      "2[\"a\"]x",                   // trailing garbage
      "0[1]",                        // connect data not an object
      "0\"tok\"",                    // connect data not an object
      "1{}",                         // disconnect with data
      "3{}",                         // ack data not an array
      "4",                           // connect error without data
      "4[]",                         // connect error data neither string nor object
      "5-[\"a\"]",                   // binary without a count
      "50-[\"a\"]",                  // zero attachments
      "5x-[\"a\"]",                  // count not a number
      "5[\"a\"]",                    // no dash
      "511-[\"a\"]",                 // more than the attachment limit
      "599999999999999999999-[1]",  // count overflows
      "299999999999999999999[\"a\"]",  // id overflows
      "2" + std::string(100, '[') + std::string(100, ']'),  // nested too deeply
  };
  for (const auto& text : bad) {
    std::size_t attachments = 0;
    EXPECT_FALSE(decode_text_packet(text, attachments)) << text;
  }
}

TEST(SocketPacketTest, DecoderRejectsBadAttachmentSequences) {
  using E = EnginePacket;
  // A binary event announcing one attachment, shared by the cases that need a pending packet.
  const auto header = E::text(EngineType::kMessage, R"(51-["a",{"_placeholder":true,"num":0}])");
  struct Case {
    std::string name;
    std::vector<E> messages;
  };
  const std::vector<Case> cases = {
      {"bytes without a binary packet", {E::bytes("x")}},
      {"text while waiting for bytes", {header, E::text(EngineType::kMessage, R"(2["b"])")}},
      {"placeholder number out of range",
       {E::text(EngineType::kMessage, R"(51-["a",{"_placeholder":true,"num":1}])"), E::bytes("x")}},
      {"placeholder number negative",
       {E::text(EngineType::kMessage, R"(51-["a",{"_placeholder":true,"num":-1}])"),
        E::bytes("x")}},
      {"placeholder number missing",
       {E::text(EngineType::kMessage, R"(51-["a",{"_placeholder":true}])"), E::bytes("x")}},
  };
  // Each sequence must end in an error somewhere along the way.
  for (const auto& c : cases) EXPECT_FALSE(decode_all(c.messages)) << c.name;
}

TEST(SocketPacketTest, DecoderReassemblesAttachmentsInOrderAcrossPackets) {
  SocketDecoder decoder;
  // Placeholders appear in reverse order: num 1 first, num 0 second.
  auto first = decoder.feed(EnginePacket::text(
      EngineType::kMessage,
      R"(52-["pair",{"_placeholder":true,"num":1},{"_placeholder":true,"num":0}])"));
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->has_value());
  EXPECT_TRUE(decoder.reconstructing());
  // The first attachment only returns an empty optional, since one more is expected.
  ASSERT_TRUE(decoder.feed(EnginePacket::bytes("zero")));
  auto done = decoder.feed(EnginePacket::bytes("one"));
  ASSERT_TRUE(done);
  ASSERT_TRUE(done->has_value());
  const json& data = *(*done)->data;
  // Buffers are numbered by arrival, so num 1 is the second message, "one".
  EXPECT_EQ(data[1], json::binary({'o', 'n', 'e'}));
  EXPECT_EQ(data[2], json::binary({'z', 'e', 'r', 'o'}));
  EXPECT_FALSE(decoder.reconstructing());
  // The decoder is ready for the next packet.
  auto next = decoder.feed(EnginePacket::text(EngineType::kMessage, R"(2["after"])"));
  ASSERT_TRUE(next);
  EXPECT_EQ((*next)->data, json{"after"});
}

TEST(SocketPacketTest, InvalidUtf8InOutgoingStringsIsReplacedNotThrown) {
  // 0xFF can never occur in UTF-8.
  const auto messages = encode_packet({T::kEvent, "/", {}, json{"t", std::string("a\xff")}});
  // The bad byte becomes EF BF BD, the UTF-8 form of U+FFFD; the "a" before it is kept.
  EXPECT_EQ(messages[0].data, "2[\"t\",\"a\xef\xbf\xbd\"]");
}

}  // namespace
}  // namespace quillbay::server::realtime
