#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decides whether something the interviewer said is a question worth answering. Speech
// recognisers give unpunctuated text, so the decision rests on how the words open
// ("what would you…", "tell me about…", "cuéntame…", "¿cómo…"), on question cues inside
// the sentence and on short follow-ups ("why?", "¿por qué?"), in English and Spanish.
// Fillers ("um", "eh", "este…") are ignored; fragments are not questions.
namespace quillbay::server::answers {

// The question as it should be shown (fillers removed, first letter upper case, ending
// in "?"), or nullopt when `utterance` is not a question.
std::optional<std::string> detect_question(std::string_view utterance);

// `utterance` in lower case with punctuation and fillers removed and single spaces; the
// form the detector and the answer classifier reason about. Handles the accented letters
// of Spanish.
std::string normalize_utterance(std::string_view utterance);

}  // namespace quillbay::server::answers
