#pragma once

#include <filesystem>
#include <memory>

#include "common/result.h"
#include "speech/recognizer.h"

// The embedded recogniser: CMU PocketSphinx with Debian's US-English acoustic model,
// language model and dictionary. It hears English only; asked for another language it
// still recognises English, since an interviewer may well speak English to a candidate
// who wants answers in Spanish (a hosted service is needed to hear Spanish).
namespace quillbay::server::speech {

// Where Debian's pocketsphinx-en-us package installs the model.
inline const std::filesystem::path kDefaultPocketSphinxModel = "/usr/share/pocketsphinx/model/en-us";

// Loads the model from `model_dir` (holding en-us/, en-us.lm.bin, cmudict-en-us.dict).
// Decoders are pooled: an utterance borrows one and returns it when it finishes, so
// sessions that are silent hold none. Fails when the model cannot be loaded.
Result<std::unique_ptr<Recognizer>> make_pocketsphinx_recognizer(
    const std::filesystem::path& model_dir = kDefaultPocketSphinxModel);

}  // namespace quillbay::server::speech
