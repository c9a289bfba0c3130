// Recognises audio files with the server's streaming speech pipeline (voice-activity
// detection feeding the embedded PocketSphinx recogniser), fed in 100 ms chunks as a live
// capture would arrive, and prints one line of text per file: the utterances joined.
// Used by run.py to compare cost and accuracy with pocketsphinx_continuous.

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "speech/audio_decoder.h"
#include "speech/pcm.h"
#include "speech/pocketsphinx_recognizer.h"
#include "speech/speech_stream.h"

using namespace quillbay::server::speech;

int main(int argc, char** argv) {
  auto recognizer = make_pocketsphinx_recognizer();
  if (!recognizer) {
    std::fprintf(stderr, "%s\n", recognizer.error().c_str());
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    const std::vector<std::uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    auto samples = decode_audio_file(file);
    if (!samples) {
      std::fprintf(stderr, "%s: %s\n", argv[i], samples.error().c_str());
      return 1;
    }
    SpeechStream stream(**recognizer, "en");
    std::string text;
    auto take = [&text](const std::vector<SpeechEvent>& events) {
      for (const auto& event : events) {
        if (event.kind == SpeechEvent::Kind::kUtterance) text += (text.empty() ? "" : " ") + event.text;
      }
    };
    constexpr std::size_t kChunk = kSampleRate / 10;
    for (std::size_t at = 0; at < samples->size(); at += kChunk) {
      take(stream.accept(std::span(*samples).subspan(at, std::min(kChunk, samples->size() - at))));
    }
    take(stream.flush());
    std::printf("%s\n", text.c_str());
  }
  return 0;
}
