#include "speech/pocketsphinx_recognizer.h"

#include <pocketsphinx.h>

#include <mutex>
#include <utility>
#include <vector>

namespace quillbay::server::speech {
namespace {

struct DecoderDeleter {
  void operator()(ps_decoder_t* decoder) const { ps_free(decoder); }
};
using Decoder = std::unique_ptr<ps_decoder_t, DecoderDeleter>;

class PocketSphinxRecognizer;

class PocketSphinxStream final : public RecognitionStream {
 public:
  PocketSphinxStream(PocketSphinxRecognizer& owner, Decoder decoder)
      : owner_(owner), decoder_(std::move(decoder)) {}
  ~PocketSphinxStream() override;

  void accept(std::span<const std::int16_t> samples) override {
    if (samples.empty()) return;
    ps_process_raw(decoder_.get(), samples.data(), samples.size(), FALSE, FALSE);
  }

  std::string partial() override {
    const char* hypothesis = ps_get_hyp(decoder_.get(), nullptr);
    return hypothesis ? hypothesis : "";
  }

  Result<std::string> finish() override {
    if (ps_end_utt(decoder_.get()) < 0) return Error{"pocketsphinx could not end the utterance"};
    finished_ = true;
    const char* hypothesis = ps_get_hyp(decoder_.get(), nullptr);
    return std::string(hypothesis ? hypothesis : "");
  }

 private:
  PocketSphinxRecognizer& owner_;
  Decoder decoder_;
  bool finished_ = false;
};

class PocketSphinxRecognizer final : public Recognizer {
 public:
  explicit PocketSphinxRecognizer(std::filesystem::path model_dir)
      : model_dir_(std::move(model_dir)) {}

  Result<std::unique_ptr<RecognitionStream>> open(std::string_view /*language*/) override {
    auto decoder = borrow();
    if (!decoder) return Error{decoder.error()};
    if (ps_start_utt(decoder->get()) < 0) return Error{"pocketsphinx could not start an utterance"};
    return std::unique_ptr<RecognitionStream>(
        std::make_unique<PocketSphinxStream>(*this, std::move(*decoder)));
  }

  std::string_view name() const override { return "pocketsphinx"; }

  // Loads one decoder up front so that a missing model fails at start-up, not mid-session.
  Status preload() {
    auto decoder = create();
    if (!decoder) return decoder.status();
    give_back(std::move(*decoder));
    return {};
  }

  void give_back(Decoder decoder) {
    const std::lock_guard lock(mutex_);
    idle_.push_back(std::move(decoder));
  }

 private:
  Result<Decoder> borrow() {
    {
      const std::lock_guard lock(mutex_);
      if (!idle_.empty()) {
        Decoder decoder = std::move(idle_.back());
        idle_.pop_back();
        return decoder;
      }
    }
    return create();
  }

  // Our own voice-activity detection hands over speech only, so the decoder's silence
  // removal is switched off; its log goes nowhere. Two Gaussians per senone instead of
  // four cost about an eighth less CPU per stream at the same word error rate on our
  // spoken-question set, which is what lets more live sessions share the machine.
  Result<Decoder> create() const {
    const std::string hmm = (model_dir_ / "en-us").string();
    const std::string lm = (model_dir_ / "en-us.lm.bin").string();
    const std::string dict = (model_dir_ / "cmudict-en-us.dict").string();
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm",
                                   lm.c_str(), "-dict", dict.c_str(), "-remove_silence", "no", "-topn", "2",
                                   "-logfn", "/dev/null", nullptr);
    if (config == nullptr) return Error{"pocketsphinx rejected its configuration"};
    Decoder decoder(ps_init(config));
    cmd_ln_free_r(config);  // the decoder keeps its own reference
    if (!decoder) return Error{"cannot load the pocketsphinx model from " + model_dir_.string()};
    return decoder;
  }

  const std::filesystem::path model_dir_;
  std::mutex mutex_;  // guards idle_
  std::vector<Decoder> idle_;
};

PocketSphinxStream::~PocketSphinxStream() {
  // An utterance abandoned half-way must not leave the decoder mid-utterance for its next user.
  if (!finished_) ps_end_utt(decoder_.get());
  owner_.give_back(std::move(decoder_));
}

}  // namespace

Result<std::unique_ptr<Recognizer>> make_pocketsphinx_recognizer(
    const std::filesystem::path& model_dir) {
  auto recognizer = std::make_unique<PocketSphinxRecognizer>(model_dir);
  if (Status loaded = recognizer->preload(); !loaded) return Error{loaded.error()};
  return std::unique_ptr<Recognizer>(std::move(recognizer));
}

}  // namespace quillbay::server::speech
