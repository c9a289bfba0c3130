// Conversion and channel costs of the capture path, each against a baseline measured in the
// same run: the conversion against a plain copy of the same bytes (the memory-bandwidth
// floor), the channel against a mutex-guarded queue; and the allocations the output
// handler makes per chunk.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <new>
#include <random>
#include <vector>

#include "audio/native_audio_source.h"
#include "audio/pcm_conversion.h"

namespace {

// Counts every call of the replaced global operator new in the process. allocations_per_chunk
// reads it before and after each step. Relaxed ordering is enough because only the total is read.
std::atomic<std::size_t> allocations{0};

}  // namespace

// Replacing the global operator new makes every new-expression bump the counter, including those
// inside standard containers and make_shared. A zero-byte request is turned into one byte, so
// malloc cannot return null for it and throw bad_alloc by mistake.
void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Both the plain and the sized delete release memory with free, to pair with the malloc in
// operator new.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using quillbay::audio::AudioChunk;
using quillbay::audio::CaptureBuffer;
using quillbay::audio::ChunkSender;
using quillbay::audio::kChunkChannelSlots;
using Clock = std::chrono::steady_clock;

// The empty asm takes the value's address and clobbers memory. The compiler must then assume the
// value is read, so it cannot drop the computation that produced it.
template <typename T>
void keep(const T& value) {
  asm volatile("" : : "g"(&value) : "memory");
}

// Nanoseconds per call of `body`, the median of `rounds` rounds of `iterations` calls,
// the two bodies alternating round by round so drift hits both alike.
std::pair<double, double> time_pair(const std::function<void()>& a, const std::function<void()>& b,
                                    int iterations, int rounds = 9) {
  // ta and tb hold one per-call average for each round of a and b respectively.
  std::vector<double> ta, tb;
  auto run = [iterations](const std::function<void()>& body) {
    const auto start = Clock::now();
    for (int i = 0; i < iterations; ++i) body();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / iterations;
  };
  // a and b run back to back in every round, so slow drift such as clock or thermal changes falls
  // on both.
  for (int r = 0; r < rounds; ++r) {
    ta.push_back(run(a));
    tb.push_back(run(b));
  }
  std::sort(ta.begin(), ta.end());
  std::sort(tb.begin(), tb.end());
  // This is the median of the sorted round averages. With the default 9 rounds it is element 4, so
  // up to four outlier rounds on either side are ignored.
  return {ta[ta.size() / 2], tb[tb.size() / 2]};
}

// The fixed seed 42 gives every run the same samples. The range of ±1.2 also puts values beyond
// ±1.0 into the conversion, not only values inside it.
std::vector<float> random_samples(std::size_t count) {
  std::mt19937 random(42);
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  std::vector<float> samples(count);
  for (float& s : samples) s = value(random);
  return samples;
}

void conversion(std::uint32_t channels) {
  // 1,024 floats of 4 bytes each give 4,096 bytes. The channel count only changes how the same
  // bytes are described, not how many there are.
  const auto samples = random_samples(1024);  // 4,096 bytes, as a capture buffer
  const CaptureBuffer buffer{samples.data(), samples.size() * sizeof(float), channels};
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples.data());
  // The baseline copies exactly buffer.byte_size bytes into an AudioChunk. The ratio therefore
  // shows the conversion's cost above a plain copy of its input.
  const auto [convert_ns, copy_ns] = time_pair(
      [&] { keep(quillbay::audio::convert_to_pcm16(std::span(&buffer, 1))); },
      [&] { keep(AudioChunk(bytes, bytes + buffer.byte_size)); }, 20000);
  // Input bytes per nanosecond equal GB/s. For example, 4,096 bytes converted in 1,000 ns prints
  // 4.10 GB/s.
  std::printf("conversion, %u channel(s), 4096-byte buffer: %.0f ns; plain copy: %.0f ns; "
              "ratio %.2fx (%.2f GB/s in)\n",
              channels, convert_ns, copy_ns, convert_ns / copy_ns, 4096.0 / convert_ns);
}

void channel() {
  // 640 bytes, each set to 7: 16,000 samples/s × 0.02 s = 320 samples, at 2 bytes each.
  const AudioChunk pattern(640, 7);  // 20 ms at 16 kHz
  ChunkSender sender(kChunkChannelSlots);
  auto receiver = sender.subscribe();
  std::mutex mutex;
  std::deque<std::shared_ptr<const AudioChunk>> queue;
  // Each body copies the pattern once, so the copy cost appears on both sides of the ratio. Each
  // body also receives what it just sent, so neither side builds up a backlog.
  const auto [channel_ns, queue_ns] = time_pair(
      [&] {
        sender.send(AudioChunk(pattern));
        keep(receiver.try_receive());
      },
      [&] {
        // The baseline also wraps the chunk in a shared holder, so both sides pay for one.
        auto item = std::make_shared<const AudioChunk>(AudioChunk(pattern));
        {
          std::lock_guard lock(mutex);
          queue.push_back(std::move(item));
        }
        // The push and the pop take the lock separately, as a producer and a consumer on different
        // threads would.
        std::shared_ptr<const AudioChunk> out;
        {
          std::lock_guard lock(mutex);
          out = std::move(queue.front());
          queue.pop_front();
        }
        keep(out);
      },
      200000);
  std::printf("channel send + receive of a 640-byte chunk: %.0f ns; mutex-guarded queue: %.0f ns; "
              "ratio %.2fx\n",
              channel_ns, queue_ns, channel_ns / queue_ns);
}

// Each iteration splits its allocations at `middle`. Conversion and send count toward the output
// handler; try_receive counts toward the reader.
void allocations_per_chunk() {
  const auto samples = random_samples(1024);
  const CaptureBuffer buffer{samples.data(), samples.size() * sizeof(float), 1};
  ChunkSender sender(kChunkChannelSlots);
  auto receiver = sender.subscribe();
  constexpr int kChunks = 10000;
  std::size_t handler = 0, reader = 0;
  for (int i = 0; i < kChunks; ++i) {
    const std::size_t before = allocations.load();
    // What the stream's output handler does with every buffer.
    if (auto chunk = quillbay::audio::convert_to_pcm16(std::span(&buffer, 1))) {
      sender.send(std::move(*chunk));
    }
    const std::size_t middle = allocations.load();
    keep(receiver.try_receive());
    handler += middle - before;
    reader += allocations.load() - middle;
  }
  // Totals are divided by kChunks. For example, 20,000 handler allocations over 10,000 chunks
  // print 2.00.
  std::printf("allocations per chunk: output handler %.2f (chunk bytes + shared holder), "
              "reader %.2f\n",
              double(handler) / kChunks, double(reader) / kChunks);
}

}  // namespace

int main() {
  conversion(1);
  conversion(2);
  channel();
  allocations_per_chunk();
}
