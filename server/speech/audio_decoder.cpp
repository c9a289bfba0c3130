/*
 * Turns a compressed audio file held in memory into 16-bit mono samples at kSampleRate.
 * decode_audio_file builds one Decoding, whose run() opens FFmpeg over the bytes through the read
 * and seek callbacks, picks the best audio stream and opens its decoder. Each packet of that
 * stream is sent to the decoder, and every decoded frame goes through a resampler before being
 * appended to samples_. The unique_ptr members own the FFmpeg objects and are destroyed in reverse
 * order of declaration, so the format context goes before the I/O context it reads through.
 */
#include "speech/audio_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "speech/pcm.h"

namespace quillbay::server::speech {
namespace {

// Size of the read buffer handed to avio_alloc_context; IoDeleter frees whatever buffer the
// context holds at the end, not this first pointer.
constexpr int kIoBufferBytes = 4096;

// The file being read through FFmpeg's custom I/O.
struct MemoryFile {
  std::span<const std::uint8_t> bytes;
  // Offset of the next byte to read; read_packet and seek keep it within [0, bytes.size()].
  std::size_t position = 0;
};

// Copies at most `size` bytes from the current position and reports AVERROR_EOF once nothing is
// left; a 10000-byte file read in 4096-byte requests gives 4096, 4096, 1808, then EOF.
int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto* file = static_cast<MemoryFile*>(opaque);
  const std::size_t left = file->bytes.size() - file->position;
  if (left == 0) return AVERROR_EOF;
  const std::size_t count = std::min(left, static_cast<std::size_t>(size));
  std::memcpy(buffer, file->bytes.data() + file->position, count);
  file->position += count;
  return static_cast<int>(count);
}

// AVSEEK_SIZE reports the total length without moving; the AVSEEK_FORCE bit is masked off first. A
// target may equal the size (end of file) but not go past it; failures return -1 and leave the
// position unchanged.
std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
  auto* file = static_cast<MemoryFile*>(opaque);
  const auto size = static_cast<std::int64_t>(file->bytes.size());
  std::int64_t target = 0;
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE: return size;
    case SEEK_SET: target = offset; break;
    case SEEK_CUR: target = static_cast<std::int64_t>(file->position) + offset; break;
    case SEEK_END: target = size + offset; break;
    default: return -1;
  }
  if (target < 0 || target > size) return -1;
  file->position = static_cast<std::size_t>(target);
  return target;
}

std::string av_message(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

// Frees the I/O buffer through the context's own pointer, then the context.
struct IoDeleter {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);
    avio_context_free(&io);
  }
};
struct FormatDeleter {
  void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecDeleter {
  void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct ResamplerDeleter {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
struct PacketDeleter {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameDeleter {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// Decoder state for one file; the members are torn down in reverse order.
class Decoding {
 public:
  // Only the span is kept, so the bytes must outlive run().
  explicit Decoding(std::span<const std::uint8_t> bytes) : file_{bytes, 0} {}

  Result<std::vector<std::int16_t>> run() {
    if (Status opened = open(); !opened) return Error{opened.error()};
    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
    if (!packet || !frame) return Error{"out of memory while decoding audio"};
    int read = 0;
    while ((read = av_read_frame(format_.get(), packet.get())) >= 0) {
      const bool ours = packet->stream_index == stream_index_;
      const int sent = ours ? avcodec_send_packet(codec_.get(), packet.get()) : 0;
      // The packet is cleared whether or not it was ours, so the next av_read_frame starts from an
      // empty packet.
      av_packet_unref(packet.get());
      // A damaged packet in the middle loses a few milliseconds, not the segment.
      if (sent < 0 && sent != AVERROR(EAGAIN)) continue;
      if (ours) drain(frame.get());
    }
    // A read error other than end of file fails only when nothing was decoded yet; a truncated
    // file returns the samples it had.
    if (read != AVERROR_EOF && samples_.empty()) return Error{"cannot read audio: " + av_message(read)};
    // A null packet puts the decoder into draining mode, so drain() collects the frames it was
    // still holding back.
    avcodec_send_packet(codec_.get(), nullptr);
    drain(frame.get());
    // The resampler keeps some input back for filtering; without this flush the last few
    // milliseconds would be lost.
    flush_resampler();
    return std::move(samples_);
  }

 private:
  Status open() {
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
    if (buffer == nullptr) return Error{"out of memory while decoding audio"};
    // Write flag 0 makes the context read-only; no write callback is given.
    io_.reset(avio_alloc_context(buffer, kIoBufferBytes, 0, &file_, read_packet, nullptr, seek));
    if (!io_) {
      av_free(buffer);
      return Error{"out of memory while decoding audio"};
    }
    AVFormatContext* format = avformat_alloc_context();
    if (format == nullptr) return Error{"out of memory while decoding audio"};
    format->pb = io_.get();
    // With AVFMT_FLAG_CUSTOM_IO, avformat_close_input leaves io_ alone, and io_ frees it after
    // format_.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (int code = avformat_open_input(&format, nullptr, nullptr, nullptr); code < 0) {
      return Error{"not an audio file: " + av_message(code)};  // format was freed by FFmpeg
    }
    format_.reset(format);
    if (int code = avformat_find_stream_info(format, nullptr); code < 0) {
      return Error{"cannot read the audio streams: " + av_message(code)};
    }
    const AVCodec* codec = nullptr;
    // Also fills `codec` with a decoder for that stream; a negative index means no audio stream
    // was found.
    stream_index_ = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream_index_ < 0 || codec == nullptr) return Error{"the file holds no decodable audio"};
    codec_.reset(avcodec_alloc_context3(codec));
    if (!codec_) return Error{"out of memory while decoding audio"};
    // Copies the stream's sample rate, layout and codec data into the decoder before it is opened.
    avcodec_parameters_to_context(codec_.get(), format->streams[stream_index_]->codecpar);
    if (int code = avcodec_open2(codec_.get(), codec, nullptr); code < 0) {
      return Error{"cannot open the audio decoder: " + av_message(code)};
    }
    return {};
  }

  // Built from the first decoded frame, which carries the layout, sample format and rate actually
  // produced, targeting mono S16 at kSampleRate.
  Status make_resampler(AVFrame* frame) {
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext* resampler = nullptr;
    if (swr_alloc_set_opts2(&resampler, &mono, AV_SAMPLE_FMT_S16, kSampleRate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0,
                            nullptr) < 0 ||
        swr_init(resampler) < 0) {
      swr_free(&resampler);
      return Error{"cannot resample the audio"};
    }
    resampler_.reset(resampler);
    return {};
  }

  void drain(AVFrame* frame) {
    while (avcodec_receive_frame(codec_.get(), frame) >= 0) {
      // If building fails, resampler_ stays null, so the frame is dropped and the next frame tries
      // again.
      if (!resampler_ && !make_resampler(frame)) {
        av_frame_unref(frame);
        continue;
      }
      convert(const_cast<const std::uint8_t**>(frame->extended_data), frame->nb_samples);
      av_frame_unref(frame);
    }
  }

  void flush_resampler() {
    if (resampler_) convert(nullptr, 0);
  }

  // swr_get_out_samples bounds the output for this input plus what is buffered; samples_ grows by
  // that bound, is written in place, then shrinks to what was produced. For 960 input samples at
  // 48 kHz about 320 come out; a negative result shrinks it back to its former size.
  void convert(const std::uint8_t** input, int input_samples) {
    const int room = swr_get_out_samples(resampler_.get(), input_samples);
    if (room <= 0) return;
    const std::size_t before = samples_.size();
    samples_.resize(before + static_cast<std::size_t>(room));
    auto* output = reinterpret_cast<std::uint8_t*>(samples_.data() + before);
    const int produced = swr_convert(resampler_.get(), &output, room, input, input_samples);
    samples_.resize(before + static_cast<std::size_t>(std::max(produced, 0)));
  }

  MemoryFile file_;
  std::unique_ptr<AVIOContext, IoDeleter> io_;
  std::unique_ptr<AVFormatContext, FormatDeleter> format_;
  std::unique_ptr<AVCodecContext, CodecDeleter> codec_;
  std::unique_ptr<SwrContext, ResamplerDeleter> resampler_;
  int stream_index_ = -1;
  std::vector<std::int16_t> samples_;
};

}  // namespace

Result<std::vector<std::int16_t>> decode_audio_file(std::span<const std::uint8_t> file) {
  // FFmpeg's warnings about the odd timestamp of a browser-made segment are noise in the
  // server's log; real failures come back as errors.
  static const bool quiet = [] {
    av_log_set_level(AV_LOG_ERROR);
    return true;
  }();
  (void)quiet;
  // Refused before FFmpeg ever sees it.
  if (file.empty()) return Error{"empty audio file"};
  return Decoding(file).run();
}

}  // namespace quillbay::server::speech
