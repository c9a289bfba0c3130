#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "answers/answer_engine.h"

// The embedded answer engine: a deterministic composer that works offline. It recognises
// what kind of question was asked and writes a short, structured answer in the session's
// language from the candidate's own material: résumé experience, skills and summary, the
// target role, the job description and the company.
namespace quillbay::server::answers {

enum class QuestionKind {
  kAboutYourself,
  kBehavioral,  // answered in situation–task–action–result shape
  kStrengths,
  kWeaknesses,
  kWhyCompany,
  kWhyRole,
  kSalary,
  kExperience,  // "your experience with X": what the candidate has done with it
  kTechnical,  // a concept from the built-in glossary
  kQuestionsForInterviewer,
  kGeneral,
};

// The kind of an interview question, English or Spanish, punctuated or not.
QuestionKind classify_question(std::string_view question);

// The glossary concept a question asks about (its English name), or empty.
std::string glossary_topic(std::string_view question);

std::unique_ptr<AnswerEngine> make_composer();

}  // namespace quillbay::server::answers
