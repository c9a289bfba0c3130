/*
 * Turns Socket.IO packets into Engine.IO messages and back. encode_packet moves every binary value
 * out of the data into numbered placeholders, picks the binary or plain type from whether any
 * bytes were found, writes the text header, and returns the text message followed by one bytes
 * message per buffer. decode_text_packet reads the header fields in a fixed order (type digit,
 * attachment count, namespace, ack id, JSON body), bounds nesting before parsing, and checks the
 * payload against the type. SocketDecoder::feed keeps a pending binary packet plus the buffers
 * received for it until the announced count arrives, then fill_placeholders swaps each placeholder
 * for its buffer.
 */
#include "realtime/socket_packet.h"

#include <array>
#include <charconv>

namespace quillbay::server::realtime {
namespace {

using nlohmann::json;

// Event names a client may not use: the client and server libraries emit them locally.
constexpr std::array<std::string_view, 6> kReservedEvents = {
    "connect", "connect_error", "disconnect", "disconnecting", "newListener", "removeListener"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Bracket nesting of JSON text, ignoring brackets inside strings. Checked before parsing
// so that the recursive walks below stay shallow whatever a peer sends.
std::size_t nesting_depth(std::string_view text) {
  // Example: `[{"a":"]"}]` opens to depth 2, the `]` inside the string is ignored, and 2 is
  // returned.
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        // Skips the escaped character so that `\"` does not end the string.
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Object iteration yields member values, so binaries nested under keys are found too.
bool has_binary(const json& value) {
  if (value.is_binary()) return true;
  if (value.is_structured()) {
    for (const auto& item : value) {
      if (has_binary(item)) return true;
    }
  }
  return false;
}

// Moves every binary value of `value` into `buffers`, leaving numbered placeholders.
void extract_binaries(json& value, std::vector<std::string>& buffers) {
  if (value.is_binary()) {
    const auto& bytes = value.get_binary();
    // The placeholder is built before the push, so its num is the index the buffer is about to
    // take (0 for the first). The bytes are copied before `value` is overwritten, because `bytes`
    // refers into it.
    json placeholder = {{"_placeholder", true}, {"num", buffers.size()}};
    buffers.emplace_back(bytes.begin(), bytes.end());
    value = std::move(placeholder);
  } else if (value.is_structured()) {
    for (auto& item : value) extract_binaries(item, buffers);
  }
}

// Data rules per type: CONNECT takes nothing or an object, DISCONNECT nothing, CONNECT_ERROR a
// string or object, ACK any array, EVENT a non-empty array whose first element names the event.
bool is_valid_payload(SocketType type, const std::optional<json>& data) {
  switch (type) {
    case SocketType::kConnect:
      return !data || data->is_object();
    case SocketType::kDisconnect:
      return !data;
    case SocketType::kConnectError:
      return data && (data->is_string() || data->is_object());
    case SocketType::kEvent:
    case SocketType::kBinaryEvent: {
      if (!data || !data->is_array() || data->empty()) return false;
      const json& name = data->front();
      // Numeric names are accepted without the reserved-name check, which only applies to strings.
      if (name.is_number()) return true;
      if (!name.is_string()) return false;
      for (auto reserved : kReservedEvents) {
        if (name.get_ref<const std::string&>() == reserved) return false;
      }
      return true;
    }
    case SocketType::kAck:
    case SocketType::kBinaryAck:
      return data && data->is_array();
  }
  // Reached only for a value outside the seven enumerators.
  return false;
}

bool is_binary_type(SocketType type) {
  return type == SocketType::kBinaryEvent || type == SocketType::kBinaryAck;
}

}  // namespace

std::string to_json_text(const json& value) {
  // An indent of -1 gives compact output, and ensure_ascii=false writes non-ASCII as raw UTF-8 (é
  // stays é). Invalid UTF-8 becomes U+FFFD instead of throwing.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Takes the packet by value so the binaries can be extracted from its data in place.
std::vector<EnginePacket> encode_packet(SocketPacket packet) {
  std::vector<std::string> buffers;
  std::optional<json>& data = packet.data;
  // The binary types are chosen by the data alone: a BINARY_EVENT without bytes (say, a
  // decoded one whose attachments were all unused) goes out as a plain EVENT.
  SocketType type = packet.type;
  // Demote first, promote only if bytes are found, so a caller-given binary type never leaks into
  // the output on its own.
  if (type == SocketType::kBinaryEvent) type = SocketType::kEvent;
  if (type == SocketType::kBinaryAck) type = SocketType::kAck;
  if (data && has_binary(*data)) {
    extract_binaries(*data, buffers);
    if (type == SocketType::kEvent) type = SocketType::kBinaryEvent;
    if (type == SocketType::kAck) type = SocketType::kBinaryAck;
  }
  std::string text = std::to_string(static_cast<int>(type));
  if (is_binary_type(type)) {
    // For example, two buffers give the prefix "52-".
    text += std::to_string(buffers.size());
    text += '-';
  }
  // The root namespace "/" is omitted. Any other is followed by a comma even when nothing follows,
  // e.g. "1/chat,".
  if (packet.nsp != "/") {
    text += packet.nsp;
    text += ',';
  }
  // The id digits run straight into the JSON, and the decoder reads every leading digit as part of
  // the id.
  if (packet.id) text += std::to_string(*packet.id);
  if (data) text += to_json_text(*data);

  std::vector<EnginePacket> messages;
  messages.reserve(1 + buffers.size());
  messages.push_back(EnginePacket::text(EngineType::kMessage, std::move(text)));
  for (auto& buffer : buffers) messages.push_back(EnginePacket::bytes(std::move(buffer)));
  return messages;
}

Result<SocketPacket> decode_text_packet(std::string_view text, std::size_t& attachments) {
  // Reset first so every early error and every text type reports 0.
  attachments = 0;
  if (text.empty() || text[0] < '0' || text[0] > '6') return Error{"unknown packet type"};
  SocketPacket packet;
  packet.type = static_cast<SocketType>(text[0] - '0');
  std::size_t i = 1;

  if (is_binary_type(packet.type)) {
    const std::size_t dash = text.find('-', i);
    // dash == i means an empty count, as in "5-[...]".
    if (dash == std::string_view::npos || dash == i) return Error{"illegal attachments"};
    const auto* first = text.data() + i;
    const auto* last = text.data() + dash;
    const auto parsed = std::from_chars(first, last, attachments);
    // A non-digit start fails ec, overflow gives result_out_of_range, ptr != last catches trailing
    // non-digits before the dash, and zero is refused ("50-").
    if (parsed.ec != std::errc{} || parsed.ptr != last || attachments < 1) {
      return Error{"illegal attachments"};
    }
    // For example, "511-" announces 11, one past kMaxAttachments.
    if (attachments > kMaxAttachments) return Error{"too many attachments"};
    i = dash + 1;
  }

  // A namespace is present only when the next character is '/'. Without a comma the rest of the
  // text is the namespace, so "0/practice" decodes like "0/practice,".
  if (i < text.size() && text[i] == '/') {
    const std::size_t comma = text.find(',', i);
    if (comma == std::string_view::npos) {
      packet.nsp = std::string(text.substr(i));
      i = text.size();
    } else {
      packet.nsp = std::string(text.substr(i, comma - i));
      i = comma + 1;
    }
  }

  // The id is the maximal run of digits. A value past 64 bits fails from_chars with out_of_range.
  if (i < text.size() && is_digit(text[i])) {
    std::size_t end = i;
    while (end < text.size() && is_digit(text[end])) ++end;
    std::uint64_t id = 0;
    const auto parsed = std::from_chars(text.data() + i, text.data() + end, id);
    if (parsed.ec != std::errc{}) return Error{"illegal acknowledgement id"};
    packet.id = id;
    i = end;
  }

  if (i < text.size()) {
    const std::string_view body = text.substr(i);
    // The depth is checked before parsing, so a hundred nested brackets are refused without ever
    // reaching the recursive parser or the walks.
    if (nesting_depth(body) > kMaxJsonDepth) return Error{"payload nested too deeply"};
    // With exceptions off, both malformed and trailing text yield a discarded value instead of a
    // throw.
    json data = json::parse(body, nullptr, false);
    if (data.is_discarded()) return Error{"invalid payload"};
    packet.data = std::move(data);
  }
  // Runs even when there was no body, which is how "2" and "4" are refused.
  if (!is_valid_payload(packet.type, packet.data)) return Error{"invalid payload"};
  return packet;
}

// Recursive and by value. Buffers are copied, not moved, so a number used twice yields two copies
// and unused buffers are dropped.
Result<json> fill_placeholders(json data, std::vector<std::string>& buffers) {
  if (data.is_object()) {
    const auto marker = data.find("_placeholder");
    // Only a boolean true marks a placeholder; other objects are descended into like any other.
    if (marker != data.end() && *marker == true) {
      const auto num = data.find("num");
      // is_number_unsigned refuses -1 (parsed as signed) and floats; the bound check refuses num
      // >= buffer count.
      if (num == data.end() || !num->is_number_unsigned() ||
          num->get<std::uint64_t>() >= buffers.size()) {
        return Error{"illegal attachments"};
      }
      const std::string& buffer = buffers[num->get<std::size_t>()];
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(buffer.data());
      return json::binary(std::vector<std::uint8_t>(bytes, bytes + buffer.size()));
    }
  }
  if (data.is_structured()) {
    for (auto& item : data) {
      auto filled = fill_placeholders(std::move(item), buffers);
      // The first failing placeholder aborts the whole fill.
      if (!filled) return Error{filled.error()};
      item = std::move(*filled);
    }
  }
  return data;
}

Result<std::optional<SocketPacket>> SocketDecoder::feed(EnginePacket message) {
  if (message.binary) {
    // Bytes are only legal while a binary packet is pending.
    if (!pending_) return Error{"binary data without a binary packet"};
    buffers_.push_back(std::move(message.data));
    // Still short of the announced count: report no packet yet.
    if (buffers_.size() < expected_) return std::optional<SocketPacket>{};
    std::optional<SocketPacket> packet;
    // Swapping empties pending_ before filling, so the decoder is idle again whatever the fill
    // returns.
    packet.swap(pending_);
    auto filled = fill_placeholders(packet->data ? std::move(*packet->data) : json(), buffers_);
    // Cleared on both the success and error paths, ready for the next binary packet.
    buffers_.clear();
    if (!filled) return Error{filled.error()};
    packet->data = std::move(*filled);
    return packet;
  }
  // Attachments must arrive back to back; an interleaved text message is a protocol error.
  if (pending_) return Error{"text packet while reconstructing a binary packet"};
  std::size_t attachments = 0;
  auto packet = decode_text_packet(message.data, attachments);
  if (!packet) return Error{packet.error()};
  // A text type completes at once. A binary type becomes pending until `attachments` byte messages
  // follow.
  if (attachments == 0) return std::optional<SocketPacket>{std::move(*packet)};
  pending_ = std::move(*packet);
  expected_ = attachments;
  return std::optional<SocketPacket>{};
}

}  // namespace quillbay::server::realtime
