/*
 * Tests the offline composer only through its public entry points: question classification and
 * glossary lookup on raw strings, and full answers from make_composer for requests built over one
 * fixed profile and company. Each answer test streams through a sink that records every chunk,
 * then checks that the final text mentions expected profile facts and that the chunks concatenate
 * to exactly that text. Other tests cover practice feedback order, follow-up questions resolved
 * from history, determinism without a profile, early stop when the sink returns false, and context
 * parsing that drops mistyped members.
 */
#include "answers/composer.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quillbay::server::answers {
namespace {

// The single candidate used by every answer test; skills are ordered Go, PostgreSQL, Kubernetes,
// Kafka, and the strengths case expects the first three named as "Go, PostgreSQL and Kubernetes",
// while the job description supplies the quoted "we need strong PostgreSQL".
const nlohmann::json kProfile = nlohmann::json::parse(R"({
  "id": "p1", "profileName": "Backend", "targetRole": "Senior Backend Engineer",
  "jobDescription": "We need strong PostgreSQL and Kubernetes experience.",
  "parsedResume": {
    "fullName": "Ana Torres", "summary": "Backend engineer with eight years building payment systems.",
    "skills": ["Go", "PostgreSQL", "Kubernetes", "Kafka"], "languages": ["Spanish"], "certifications": [],
    "experience": [{"company": "Pagora", "role": "Backend Engineer", "period": "2019-2024",
                    "description": "Built the payments ledger. Led three engineers."}],
    "education": [{"institution": "UNAM", "degree": "BSc Computer Science", "period": "2011-2015"}],
    "contact": {}
  }})");
const nlohmann::json kCompany = {{"id", "c1"}, {"name", "Finly"}};

// Collects what one answer call produced; the default Error is always overwritten by run, since
// run assigns the returned result.
struct Streamed {
  std::vector<std::string> chunks;
  Result<std::string> result = Error{"not run"};
};

Streamed run(const AnswerRequest& request) {
  Streamed out;
  // The sink keeps generation going by returning true, and copies each chunk into an owned string
  // so the chunks can be joined and compared after the call returns.
  out.result = make_composer()->answer(request, [&](std::string_view chunk) {
    out.chunks.emplace_back(chunk);
    return true;
  });
  return out;
}

AnswerRequest request_for(std::string question, Language language, AnswerMode mode = AnswerMode::kInterview) {
  AnswerRequest request;
  request.question = std::move(question);
  request.language = language;
  request.mode = mode;
  // Every request built here carries context from the same shared records, so all grounded-answer
  // cases see the same candidate and company.
  request.context = context_from_records(kProfile, kCompany);
  return request;
}

// Cases mix English and Spanish, with and without accents and punctuation; the last one checks
// that a question matching no kind falls back to kGeneral.
TEST(ComposerTest, ClassifiesInterviewQuestions) {
  const std::pair<std::string, QuestionKind> cases[] = {
      {"Tell me about yourself?", QuestionKind::kAboutYourself},
      {"háblame un poco de ti mismo", QuestionKind::kAboutYourself},
      {"walk me through your background", QuestionKind::kAboutYourself},
      {"tell me about a time you had a conflict with a coworker", QuestionKind::kBehavioral},
      {"cuéntame de una situación difícil en tu trabajo", QuestionKind::kBehavioral},
      {"what are your greatest strengths", QuestionKind::kStrengths},
      {"cuáles son tus puntos fuertes", QuestionKind::kStrengths},
      {"what is your biggest weakness", QuestionKind::kWeaknesses},
      {"cuál es tu mayor debilidad", QuestionKind::kWeaknesses},
      {"why do you want to work here", QuestionKind::kWhyCompany},
      {"por qué quieres trabajar con nosotros", QuestionKind::kWhyCompany},
      {"why are you interested in this role", QuestionKind::kWhyRole},
      {"qué te motiva de este puesto", QuestionKind::kWhyRole},
      {"what are your salary expectations", QuestionKind::kSalary},
      {"cuáles son tus pretensiones salariales", QuestionKind::kSalary},
      {"can you explain what a rest api is", QuestionKind::kTechnical},
      {"qué es el teorema CAP", QuestionKind::kTechnical},
      {"how would you design a cache for this service", QuestionKind::kTechnical},
      {"do you have any questions for us", QuestionKind::kQuestionsForInterviewer},
      {"tienes alguna pregunta para nosotros", QuestionKind::kQuestionsForInterviewer},
      {"tell me about your experience with databases", QuestionKind::kExperience},
      {"qué experiencia tienes con kubernetes", QuestionKind::kExperience},
      {"how do you organise your week", QuestionKind::kGeneral},
  };
  for (const auto& [question, kind] : cases) {
    // Streaming the question into the failure message names the case that misclassified.
    EXPECT_EQ(classify_question(question), kind) << question;
  }
  EXPECT_EQ(glossary_topic("what is dependency injection"), "dependency injection");
  EXPECT_EQ(glossary_topic("how was your weekend"), "");
  // Short words of the glossary only count as whole words.
  EXPECT_EQ(glossary_topic("tell me about your interest in restaurants"), "");
}

TEST(ComposerTest, AnswersAreGroundedInTheProfileAndInTheSessionLanguage) {
  struct Case {
    std::string question;
    Language language;
    std::vector<std::string> mentions;
  };
  // Mentions are substrings that must appear in the answer, tying each kind to profile fields; the
  // two behavioural cases also require the four labelled sections in the session's language.
  const Case cases[] = {
      {"tell me about yourself", Language::kEnglish, {"Ana Torres", "Pagora", "Senior Backend Engineer", "Finly", "PostgreSQL"}},
      {"cuéntame sobre ti", Language::kSpanish, {"Soy Ana Torres", "Pagora", "Finly"}},
      {"tell me about a time you had a conflict with a coworker", Language::kEnglish, {"Situation:", "Task:", "Action:", "Result:", "Pagora"}},
      {"describe una situación de presión con un plazo", Language::kSpanish, {"Situación:", "Tarea:", "Acción:", "Resultado:", "Go"}},
      {"what are your strengths", Language::kEnglish, {"Go, PostgreSQL and Kubernetes"}},
      {"what is your biggest weakness", Language::kEnglish, {"delegate", "Pagora"}},
      {"why do you want to work here", Language::kEnglish, {"Finly", "PostgreSQL and Kubernetes"}},
      {"what are your salary expectations", Language::kEnglish, {"Senior Backend Engineer", "range"}},
      {"qué es una api rest", Language::kSpanish, {"HTTP", "Pagora"}},
      {"any questions for us", Language::kEnglish, {"Senior Backend Engineer", "Finly", "?"}},
      {"tell me about your experience with postgresql and kafka", Language::kEnglish,
       {"experience with postgresql and kafka", "Pagora", "PostgreSQL and Kafka", "we need strong PostgreSQL"}},
      {"cuál es tu experiencia con bases de datos", Language::kSpanish, {"Tengo experiencia", "bases de datos", "Pagora", "Finly"}},
      {"how do you organise your week", Language::kEnglish, {"Pagora", "Finly"}},
  };
  for (const Case& c : cases) {
    const Streamed streamed = run(request_for(c.question, c.language));
    ASSERT_TRUE(streamed.result.ok()) << c.question;
    for (const auto& mention : c.mentions) {
      EXPECT_NE(streamed.result->find(mention), std::string::npos) << c.question << " → " << *streamed.result;
    }
    // Streamed in pieces that add up to the whole.
    std::string joined;
    for (const auto& chunk : streamed.chunks) joined += chunk;
    EXPECT_EQ(joined, *streamed.result);
    // At least five chunks, so the answer must be streamed in several pieces rather than sent as
    // one block.
    EXPECT_GE(streamed.chunks.size(), 5u) << c.question;
  }
}

// A request with no context must still succeed, falling back to generic wording such as "this
// role", and a second run of the same request must return identical text.
TEST(ComposerTest, WorksWithoutProfileAndIsDeterministic) {
  AnswerRequest bare;
  bare.question = "tell me about yourself";
  bare.language = Language::kEnglish;
  const Streamed first = run(bare);
  ASSERT_TRUE(first.result.ok());
  EXPECT_NE(first.result->find("this role"), std::string::npos) << *first.result;
  EXPECT_EQ(*run(bare).result, *first.result);
}

TEST(ComposerTest, PracticeGivesFeedbackBeforeTheBetterAnswer) {
  auto request = request_for("tell me about yourself", Language::kEnglish, AnswerMode::kPractice);
  request.user_answer = "I am a developer";
  const auto text = *run(request).result;
  // rfind with position 0 is a starts-with check: the feedback about the short user answer must
  // open the text.
  EXPECT_EQ(text.rfind("Your answer was short", 0), 0u) << text;
  EXPECT_NE(text.find("Quantify"), std::string::npos);
  // The heading for the improved answer must come before the candidate's name, so the rewritten
  // answer follows the feedback.
  EXPECT_LT(text.find("A stronger answer:"), text.find("Ana Torres"));
}

TEST(ComposerTest, FollowUpIsAnsweredAsThePreviousQuestion) {
  auto request = request_for("why?", Language::kEnglish, AnswerMode::kQuickAsk);
  // "why?" names no topic on its own; the expected "delegate" appears only if the composer takes
  // the weakness question from the history.
  request.history = {{true, "what is your biggest weakness"}, {false, "…"}};
  EXPECT_NE(run(request).result->find("delegate"), std::string::npos);
}

TEST(ComposerTest, StopsWhenTheSinkSaysSo) {
  int calls = 0;
  // The sink returns true on its first call and false on its second (++calls < 2), so answer must
  // report failure and stop pushing chunks once the sink refuses; calls staying at 2 proves no
  // third chunk was sent.
  const auto result = make_composer()->answer(request_for("tell me about yourself", Language::kEnglish),
                                              [&](std::string_view) { return ++calls < 2; });
  EXPECT_FALSE(result.ok());
  EXPECT_EQ(calls, 2);
}

TEST(ComposerTest, ContextToleratesMissingAndMistypedMembers) {
  // A numeric profileName becomes empty, the non-string and empty skills are dropped, and the
  // "junk" and empty experience entries are discarded, leaving only the entry with company "X"; a
  // null company record yields an empty company name.
  const auto context = context_from_records(
      nlohmann::json::parse(R"({"profileName": 5, "targetRole": "QA", "parsedResume": {"skills": ["a", 3, ""],
                               "experience": [{"company": "X"}, "junk", {}]}})"),
      nullptr);
  EXPECT_EQ(context.profile_name, "");
  EXPECT_EQ(context.target_role, "QA");
  EXPECT_EQ(context.skills, std::vector<std::string>{"a"});
  ASSERT_EQ(context.experience.size(), 1u);
  EXPECT_EQ(context.experience[0].company, "X");
  EXPECT_EQ(context.company_name, "");
  EXPECT_EQ(parse_language("en"), Language::kEnglish);
  EXPECT_EQ(parse_language("es"), Language::kSpanish);
  // Any code other than "en", including the empty string, is expected to resolve to Spanish.
  EXPECT_EQ(parse_language(""), Language::kSpanish);
}

}  // namespace
}  // namespace quillbay::server::answers
