// libFuzzer target: the WebSocket frame header parser, unmasking and UTF-8 check on an
// arbitrary stream of client frames. A header that parses must be the one encoding of
// its fields (lengths are minimal, so there is exactly one), and unmasking twice must
// give the masked bytes back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "realtime/websocket_frame.h"

using quillbay::server::realtime::is_valid_utf8;
using quillbay::server::realtime::parse_client_frame_header;
using quillbay::server::realtime::unmask_copy;
using quillbay::server::realtime::WsFrameHeader;
using quillbay::server::realtime::WsOpcode;

namespace {

std::vector<std::uint8_t> encode_client_header(const WsFrameHeader& header) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>((header.fin ? 0x80 : 0) | static_cast<std::uint8_t>(header.opcode)));
  const std::uint64_t size = header.payload_size;
  if (size < 126) {
    out.push_back(static_cast<std::uint8_t>(0x80 | size));
  } else if (size <= 0xFFFF) {
    out.push_back(0x80 | 126);
    for (int i = 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  } else {
    out.push_back(0x80 | 127);
    for (int i = 7; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(size >> (8 * i)));
  }
  out.insert(out.end(), header.key.begin(), header.key.end());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> input(data, size);
  while (true) {
    auto parsed = parse_client_frame_header(input);
    if (!parsed || !parsed->has_value()) break;
    const WsFrameHeader& header = **parsed;
    const auto encoded = encode_client_header(header);
    if (encoded.size() != header.header_size ||
        !std::equal(encoded.begin(), encoded.end(), input.begin())) {
      __builtin_trap();
    }
    if (input.size() - header.header_size < header.payload_size) break;
    const auto payload_size = static_cast<std::size_t>(header.payload_size);
    const std::uint8_t* payload = input.data() + header.header_size;
    std::string unmasked(payload_size, '\0');
    auto* plain = reinterpret_cast<std::uint8_t*>(unmasked.data());
    unmask_copy(payload, plain, payload_size, header.key);
    if (header.opcode == WsOpcode::kText) (void)is_valid_utf8(unmasked);
    std::vector<std::uint8_t> masked_again(payload_size);
    unmask_copy(plain, masked_again.data(), payload_size, header.key);
    if (!std::equal(masked_again.begin(), masked_again.end(), payload)) __builtin_trap();
    input = input.subspan(header.header_size + payload_size);
  }
  return 0;
}
