#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "common/result.h"

// Answer generation behind one interface: the embedded composer, or a hosted
// chat-completions service. Both are given the same context and stream their answer.
namespace quillbay::server::answers {

enum class Language { kSpanish, kEnglish };

// "en" is English; anything else is Spanish, the product's default language.
Language parse_language(std::string_view code);

// What the candidate brings and where they are applying, taken from the chosen profile
// and company. Every member may be empty.
struct AnswerContext {
  struct Experience {
    std::string company, role, period, description;
  };
  struct Education {
    std::string institution, degree, period;
  };
  std::string profile_name;
  std::string target_role;
  std::string job_description;
  std::string full_name;
  std::string summary;
  std::vector<std::string> skills;
  std::vector<std::string> languages;
  std::vector<std::string> certifications;
  std::vector<Experience> experience;  // most recent first, as the résumé lists it
  std::vector<Education> education;
  std::string company_name;
};

// Builds the context from a profile record (`profileName`, `targetRole`, `jobDescription`,
// `parsedResume`…) and a company record (`name`); either may be null. Members of the wrong
// type are treated as absent.
AnswerContext context_from_records(const nlohmann::json& profile, const nlohmann::json& company);

enum class AnswerMode {
  kInterview,  // suggest what the candidate could say to the interviewer's question
  kPractice,   // the candidate answered `question` aloud; suggest a better answer
  kQuickAsk,   // a typed question from the candidate to the assistant
};

// An earlier turn of the same conversation, oldest first.
struct Turn {
  bool from_user = true;  // the candidate (or the interviewer's question) vs the assistant
  std::string text;
};

struct AnswerRequest {
  std::string question;
  std::string user_answer;  // practice only: what the candidate said
  Language language = Language::kSpanish;
  AnswerMode mode = AnswerMode::kInterview;
  AnswerContext context;
  std::vector<Turn> history;
};

// Receives the answer piece by piece as it is produced; returns false to stop early.
using ChunkSink = std::function<bool(std::string_view chunk)>;

// Thread-safe: one engine serves every session, each call on the caller's thread.
class AnswerEngine {
 public:
  virtual ~AnswerEngine() = default;
  // Streams the answer to `sink` and returns the whole text (the concatenated chunks).
  // Fails when the answer could not be produced or the sink stopped it.
  virtual Result<std::string> answer(const AnswerRequest& request, const ChunkSink& sink) = 0;
  // Short name for logs ("composer", "chat").
  virtual std::string_view name() const = 0;
};

}  // namespace quillbay::server::answers
