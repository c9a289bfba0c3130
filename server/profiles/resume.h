#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// The structured résumé kept with a profile, and how it travels as JSON (the members the
// interface reads: fullName, summary, skills, …, contact.linkedIn).
namespace quillbay::server::profiles {

struct ExperienceItem {
  std::string company;
  std::string role;
  std::string period;  // free text as written, e.g. "Mar 2019 – Presente"
  std::string description;

  bool operator==(const ExperienceItem&) const = default;
};

struct EducationItem {
  std::string institution;
  std::string degree;
  std::string period;

  bool operator==(const EducationItem&) const = default;
};

// Each member is absent when the résumé does not show it.
struct ContactDetails {
  std::optional<std::string> email;
  std::optional<std::string> phone;
  std::optional<std::string> location;
  std::optional<std::string> linked_in;

  bool operator==(const ContactDetails&) const = default;
};

struct ParsedResume {
  std::string full_name;
  std::string summary;
  std::vector<std::string> skills;
  std::vector<std::string> languages;
  std::vector<std::string> certifications;
  std::vector<ExperienceItem> experience;
  std::vector<EducationItem> education;
  ContactDetails contact;
};

// The JSON form, with every member present (absent contact members left out).
nlohmann::json to_json(const ParsedResume& resume);

// Checks that `value` has the shape of a parsed résumé as the interface edits it: an
// object whose known members, where present, have their types (strings, lists of strings,
// lists of objects of strings). The failure names the offending member.
Status check_resume_json(const nlohmann::json& value);

}  // namespace quillbay::server::profiles
