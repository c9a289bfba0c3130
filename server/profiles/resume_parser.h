#pragma once

#include <string_view>

#include "profiles/resume.h"

namespace quillbay::server::profiles {

// Reads a résumé's plain text (as a PDF's text layer gives it, in reading order) written in
// Spanish or English into its structured form. Sections are found by the headings people
// use in either language ("Experiencia laboral", "Work Experience", "Formación académica",
// "Skills", "Idiomas", …, with or without accents, in any letter case, with an optional
// colon); contact details are found anywhere. What cannot be recognised is left empty:
// never fails, whatever the text.
ParsedResume parse_resume(std::string_view text);

}  // namespace quillbay::server::profiles
