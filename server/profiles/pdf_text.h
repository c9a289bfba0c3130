#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <semaphore>
#include <string>
#include <variant>

// Text of an uploaded PDF, read by the `quillbay-pdf-text` helper in a child process, so a
// hostile file can cost at most the child: its CPU time and address space are capped by
// rlimits, its wall time and output by this side, and only a few run at once.
namespace quillbay::server::profiles {

struct PdfTextLimits {
  std::chrono::milliseconds wall_time{10000};
  unsigned cpu_seconds = 8;
  std::size_t memory_bytes = std::size_t{512} << 20;  // address space of the child
  std::size_t max_text_bytes = std::size_t{2} << 20;  // more text than this is refused
  unsigned max_concurrent = 1;
};

// Why a PDF gave no text.
enum class PdfTextFailure {
  kUnreadable,   // not a PDF, damaged, or the reader crashed on it
  kEncrypted,    // needs a password
  kTooComplex,   // ran into a time, memory or output limit
  kBusy,         // every extraction slot is taken right now; try again shortly
  kUnavailable,  // the helper could not be started (a fault of this installation)
};

// The text of a PDF, pages separated by form feeds, or why there is none.
using PdfTextResult = std::variant<std::string, PdfTextFailure>;

class PdfTextExtractor {
 public:
  // `helper` is the path of the quillbay-pdf-text executable.
  PdfTextExtractor(std::filesystem::path helper, PdfTextLimits limits);

  // Reads `pdf`. Blocks the calling thread for at most the wall-time limit (plus the time
  // to reap the child); never waits for a slot: when all are taken answers kBusy at once.
  // Thread-safe.
  PdfTextResult extract(const std::filesystem::path& pdf) const;

  // The helper's default place: beside the running executable.
  static std::filesystem::path default_helper();

 private:
  PdfTextResult run_helper(const std::filesystem::path& pdf) const;

  std::filesystem::path helper_;
  PdfTextLimits limits_;
  mutable std::counting_semaphore<64> slots_;
};

}  // namespace quillbay::server::profiles
