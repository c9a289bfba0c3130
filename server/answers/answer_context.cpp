/*
 * Turns loosely shaped JSON profile and company records into an AnswerContext. Three small readers
 * each fetch one member and treat anything missing or of the wrong type as empty, so
 * context_from_records copes with partial or odd records. Résumé lists keep their order and drop
 * entries that carry no identifying text.
 */
#include <nlohmann/json.hpp>

#include "answers/answer_engine.h"

namespace quillbay::server::answers {
namespace {

// Returns an empty string when `object` is not an object, lacks `key`, or holds a non-string there
// such as a number, null or an array.
std::string text_of(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return {};
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Keeps only non-empty string items, in order: ["Go", 3, ""] gives {"Go"}.
std::vector<std::string> texts_of(const nlohmann::json& object, const char* key) {
  std::vector<std::string> out;
  if (!object.is_object() || !object.contains(key) || !object[key].is_array()) return out;
  for (const auto& item : object[key]) {
    if (item.is_string() && !item.get<std::string>().empty()) out.push_back(item.get<std::string>());
  }
  return out;
}

// Copies the items of an array member that are objects and skips all other items.
std::vector<nlohmann::json> objects_of(const nlohmann::json& object, const char* key) {
  std::vector<nlohmann::json> out;
  if (!object.is_object() || !object.contains(key) || !object[key].is_array()) return out;
  for (const auto& item : object[key]) {
    if (item.is_object()) out.push_back(item);
  }
  return out;
}

}  // namespace

Language parse_language(std::string_view code) {
  // Any other code, including "" and "EN", selects Spanish.
  return code == "en" ? Language::kEnglish : Language::kSpanish;
}

AnswerContext context_from_records(const nlohmann::json& profile, const nlohmann::json& company) {
  AnswerContext context;
  context.profile_name = text_of(profile, "profileName");
  context.target_role = text_of(profile, "targetRole");
  context.job_description = text_of(profile, "jobDescription");
  context.company_name = text_of(company, "name");
  // A missing résumé becomes a null JSON value, which the readers treat as empty, so every résumé
  // member of the context stays empty.
  const nlohmann::json resume =
      profile.is_object() && profile.contains("parsedResume") ? profile["parsedResume"] : nlohmann::json();
  context.full_name = text_of(resume, "fullName");
  context.summary = text_of(resume, "summary");
  context.skills = texts_of(resume, "skills");
  context.languages = texts_of(resume, "languages");
  context.certifications = texts_of(resume, "certifications");
  for (const auto& item : objects_of(resume, "experience")) {
    AnswerContext::Experience experience{text_of(item, "company"), text_of(item, "role"),
                                         text_of(item, "period"), text_of(item, "description")};
    // An experience entry is kept when it names a company or a role. An entry holding only a
    // period or a description is dropped.
    if (!experience.company.empty() || !experience.role.empty()) context.experience.push_back(experience);
  }
  for (const auto& item : objects_of(resume, "education")) {
    AnswerContext::Education education{text_of(item, "institution"), text_of(item, "degree"),
                                       text_of(item, "period")};
    // In the same way, an education entry needs an institution or a degree.
    if (!education.institution.empty() || !education.degree.empty()) context.education.push_back(education);
  }
  return context;
}

}  // namespace quillbay::server::answers
