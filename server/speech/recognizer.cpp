/*
 * Recognises a clip with one stream: open, feed every sample at once, finish; a failed open
 * returns its message as the error.
 */
#include "speech/recognizer.h"

namespace quillbay::server::speech {

Result<std::string> transcribe(Recognizer& recognizer, std::span<const std::int16_t> samples,
                               std::string_view language) {
  auto stream = recognizer.open(language);
  if (!stream) return Error{stream.error()};
  (*stream)->accept(samples);
  return (*stream)->finish();
}

}  // namespace quillbay::server::speech
