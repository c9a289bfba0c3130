/*
 * Converts a ParsedResume into the JSON members the interface reads, and checks JSON coming back
 * from edits. to_json writes every member and leaves out only unset contact details.
 * check_resume_json accepts any object whose known members, where present, have the right types,
 * and ignores members it does not know, so the output of to_json always passes. The check stops at
 * the first bad member and names it by its dotted path, such as "parsedResume.contact.phone".
 */
#include "profiles/resume.h"

namespace quillbay::server::profiles {
namespace {

// True only for an array whose every element is a string; an empty array passes.
bool is_string_list(const nlohmann::json& value) {
  if (!value.is_array()) return false;
  for (const auto& item : value)
    if (!item.is_string()) return false;
  return true;
}

// A list of objects whose listed members, where present, are strings.
bool is_record_list(const nlohmann::json& value, std::initializer_list<const char*> members) {
  // Members not listed are not checked, and neither are listed members that are absent, so an
  // empty object {} is a valid item.
  if (!value.is_array()) return false;
  for (const auto& item : value) {
    if (!item.is_object()) return false;
    for (const char* member : members)
      if (item.contains(member) && !item[member].is_string()) return false;
  }
  return true;
}

}  // namespace

nlohmann::json to_json(const ParsedResume& resume) {
  nlohmann::json experience = nlohmann::json::array();
  for (const auto& item : resume.experience)
    experience.push_back({{"company", item.company},
                          {"role", item.role},
                          {"period", item.period},
                          {"description", item.description}});
  nlohmann::json education = nlohmann::json::array();
  for (const auto& item : resume.education)
    education.push_back(
        {{"institution", item.institution}, {"degree", item.degree}, {"period", item.period}});
  // Starts as an empty object, so "contact" is always an object in the output even when every
  // detail is unset.
  nlohmann::json contact = nlohmann::json::object();
  if (resume.contact.email) contact["email"] = *resume.contact.email;
  if (resume.contact.phone) contact["phone"] = *resume.contact.phone;
  if (resume.contact.location) contact["location"] = *resume.contact.location;
  if (resume.contact.linked_in) contact["linkedIn"] = *resume.contact.linked_in;
  // The string vectors convert directly into JSON arrays through nlohmann's container support.
  return {{"fullName", resume.full_name},
          {"summary", resume.summary},
          {"skills", resume.skills},
          {"languages", resume.languages},
          {"certifications", resume.certifications},
          {"experience", std::move(experience)},
          {"education", std::move(education)},
          {"contact", std::move(contact)}};
}

Status check_resume_json(const nlohmann::json& value) {
  if (!value.is_object()) return Error{"parsedResume must be an object"};
  for (const char* member : {"fullName", "summary"})
    if (value.contains(member) && !value[member].is_string())
      return Error{std::string("parsedResume.") + member + " must be a string"};
  for (const char* member : {"skills", "languages", "certifications"})
    if (value.contains(member) && !is_string_list(value[member]))
      return Error{std::string("parsedResume.") + member + " must be a list of strings"};
  // Each item is checked only for the members of its kind; for example, an "institution" member
  // inside an experience item is not checked at all.
  if (value.contains("experience") &&
      !is_record_list(value["experience"], {"company", "role", "period", "description"}))
    return Error{"parsedResume.experience must be a list of experience items"};
  if (value.contains("education") &&
      !is_record_list(value["education"], {"institution", "degree", "period"}))
    return Error{"parsedResume.education must be a list of education items"};
  // Contact members may also be null, which no other member may be, although to_json never writes
  // a null itself.
  if (value.contains("contact")) {
    const auto& contact = value["contact"];
    if (!contact.is_object()) return Error{"parsedResume.contact must be an object"};
    for (const char* member : {"email", "phone", "location", "linkedIn"})
      if (contact.contains(member) && !contact[member].is_string() && !contact[member].is_null())
        return Error{std::string("parsedResume.contact.") + member + " must be a string"};
  }
  // An empty Status means the value passed every check.
  return {};
}

}  // namespace quillbay::server::profiles
