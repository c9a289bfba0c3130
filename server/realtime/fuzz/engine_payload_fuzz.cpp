// libFuzzer target: the long-polling payload decoder (and the frame decoder) on arbitrary
// bytes. Whatever decodes must survive a round trip through the encoder unchanged.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "realtime/engine_packet.h"

using quillbay::server::realtime::decode_frame;
using quillbay::server::realtime::decode_payload;
using quillbay::server::realtime::encode_frame;
using quillbay::server::realtime::encode_payload;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (auto packets = decode_payload(input)) {
    auto again = decode_payload(encode_payload(*packets));
    if (!again || *again != *packets) __builtin_trap();
  }
  for (const bool binary : {false, true}) {
    if (auto packet = decode_frame(std::string(input), binary)) {
      if (encode_frame(*packet) != input) __builtin_trap();
    }
  }
  return 0;
}
