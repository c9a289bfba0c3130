/*
 * Checks parse_resume against whole résumé texts and the structured result each should give, plus
 * a stress input. Each table case pairs a label, the raw text and a ParsedResume built field by
 * field. expect_resume compares every field, and descends into experience one entry at a time so
 * that a failure names the field and the entry. Fields a case leaves unset must come back empty.
 */
#include "profiles/resume_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillbay::server::profiles {
namespace {

struct ResumeCase {
  std::string what;
  std::string text;
  ParsedResume expected;
};

// Experience entries are checked field by field under a trace. Education and contact are compared
// whole with ==.
void expect_resume(const ParsedResume& got, const ParsedResume& want) {
  EXPECT_EQ(got.full_name, want.full_name);
  EXPECT_EQ(got.summary, want.summary);
  EXPECT_EQ(got.skills, want.skills);
  EXPECT_EQ(got.languages, want.languages);
  EXPECT_EQ(got.certifications, want.certifications);
  EXPECT_EQ(got.contact, want.contact);
  // ASSERT stops here when the counts differ, so the loop below never indexes past the end of the
  // shorter list.
  ASSERT_EQ(got.experience.size(), want.experience.size());
  for (std::size_t i = 0; i < want.experience.size(); ++i) {
    SCOPED_TRACE("experience " + std::to_string(i));
    EXPECT_EQ(got.experience[i].role, want.experience[i].role);
    EXPECT_EQ(got.experience[i].company, want.experience[i].company);
    EXPECT_EQ(got.experience[i].period, want.experience[i].period);
    EXPECT_EQ(got.experience[i].description, want.experience[i].description);
  }
  EXPECT_EQ(got.education, want.education);
}

// Runs every case through one loop. The SCOPED_TRACE label identifies which text a failed
// expectation came from.
TEST(ParseResume, TableOfTexts) {
  std::vector<ResumeCase> cases;
  {
    ResumeCase c{"Spanish, one column, headings with accents and colons",
                 R"(MARÍA JOSÉ FERNÁNDEZ
Ingeniera de Software
Madrid, España · +34 612 345 678 · maria.fernandez@example.es
linkedin.com/in/mariafernandez
PERFIL PROFESIONAL
Ingeniera backend con ocho años de experiencia en sistemas de pagos.
Me interesa la fiabilidad y la observabilidad.
EXPERIENCIA LABORAL
Ingeniera de Software Senior — Banco Santander
Mar 2019 – Presente
• Diseñé el servicio de conciliación en Go.
• Reduje la latencia de pagos un 40%.
Desarrolladora Backend — Indra
Ene 2015 – Feb 2019
• Mantuve APIs REST en Java.
Formación académica:
Grado en Ingeniería Informática — Universidad Politécnica de Madrid
2010 – 2014
Habilidades técnicas
Go, Java, PostgreSQL, Kubernetes
Lenguajes: Python, SQL
Idiomas
Español (nativo), Inglés (C1)
Certificaciones
AWS Certified Solutions Architect – Associate
Certified Kubernetes Administrator (CKA)
)",
                 {}};
    // The all-capitals first line must come back in title case, and the job title on the next line
    // must not become part of the name.
    c.expected.full_name = "María José Fernández";
    c.expected.summary =
        "Ingeniera backend con ocho años de experiencia en sistemas de pagos. Me interesa la "
        "fiabilidad y la observabilidad.";
    // Skills from the heading's own line and from a labelled "Lenguajes:" line merge in order,
    // with the label dropped.
    c.expected.skills = {"Go", "Java", "PostgreSQL", "Kubernetes", "Python", "SQL"};
    c.expected.languages = {"Español (nativo)", "Inglés (C1)"};
    c.expected.certifications = {"AWS Certified Solutions Architect – Associate",
                                 "Certified Kubernetes Administrator (CKA)"};
    // Braced entries fill the entry type's fields in declaration order, so their order must match
    // that declaration. The dash splits each title line in two, and bullet lines lose their
    // markers and join with '\n'.
    c.expected.experience = {
        {"Banco Santander", "Ingeniera de Software Senior", "Mar 2019 – Presente",
         "Diseñé el servicio de conciliación en Go.\nReduje la latencia de pagos un 40%."},
        {"Indra", "Desarrolladora Backend", "Ene 2015 – Feb 2019", "Mantuve APIs REST en Java."}};
    c.expected.education = {
        {"Universidad Politécnica de Madrid", "Grado en Ingeniería Informática", "2010 – 2014"}};
    // The phone keeps its internal spaces, and the location is the piece of the "·"-separated line
    // that is neither phone nor email.
    c.expected.contact = {"maria.fernandez@example.es", "+34 612 345 678", "Madrid, España",
                          "linkedin.com/in/mariafernandez"};
    cases.push_back(std::move(c));
  }
  {
    ResumeCase c{"English, labelled contact, entries with the period on the title line",
                 R"(John Smith
Email: john.smith@example.com
Phone: (415) 555-0134
Location: San Francisco, CA
https://www.linkedin.com/in/johnsmith/
Summary
Product-minded engineer who ships.
Work Experience
Senior Backend Engineer at Stripe | Jan 2020 - Present
- Led the migration of billing to event sourcing.
- Mentored four engineers.
Acme Corp
Software Developer
June 2016 to December 2019
Built internal tools for the sales team.
Education
Stanford University
Bachelor of Science in Computer Science
2012 - 2016
Skills
Languages: Go, Rust | Cloud: AWS, GCP
Languages
English, Spanish (conversational)
Licenses & Certifications
Google Cloud Professional Architect
)",
                 {}};
    c.expected.full_name = "John Smith";
    c.expected.summary = "Product-minded engineer who ships.";
    // Inside Skills, group labels and "|" separators are dropped. "Languages:" here does not open
    // the languages section; the bare "Languages" heading later does.
    c.expected.skills = {"Go", "Rust", "AWS", "GCP"};
    c.expected.languages = {"English", "Spanish (conversational)"};
    c.expected.certifications = {"Google Cloud Professional Architect"};
    // The first entry splits on " at " and " | ". The second spreads company, role and a "to"
    // period over three lines, with an unbulleted description.
    c.expected.experience = {
        {"Stripe", "Senior Backend Engineer", "Jan 2020 - Present",
         "Led the migration of billing to event sourcing.\nMentored four engineers."},
        {"Acme Corp", "Software Developer", "June 2016 to December 2019",
         "Built internal tools for the sales team."}};
    c.expected.education = {
        {"Stanford University", "Bachelor of Science in Computer Science", "2012 - 2016"}};
    c.expected.contact = {"john.smith@example.com", "(415) 555-0134", "San Francisco, CA",
                          "https://www.linkedin.com/in/johnsmith/"};
    cases.push_back(std::move(c));
  }
  {
    ResumeCase c{"headings with their content on the same line, a long education line",
                 "Ana Ruiz\nSkills: Go, SQL\nIdiomas: Español, Inglés\nEducación:\n"
                 "Grado en Física, Universidad de Sevilla, Sevilla, España, con mención en "
                 "física teórica (2010 – 2014)\n",
                 {}};
    c.expected.full_name = "Ana Ruiz";
    c.expected.skills = {"Go", "SQL"};
    c.expected.languages = {"Español", "Inglés"};
    // A trailing parenthesised period is taken out of the long line, and the place names and the
    // phrase after them are dropped.
    c.expected.education = {{"Universidad de Sevilla", "Grado en Física", "2010 – 2014"}};
    cases.push_back(std::move(c));
  }
  {
    // Form feed and bare digits give nothing, so every field stays at its default.
    ResumeCase c{"nothing recognisable", "lorem ipsum\n\f\n12345\n", {}};
    cases.push_back(std::move(c));
  }
  for (const ResumeCase& c : cases) {
    SCOPED_TRACE(c.what);
    expect_resume(parse_resume(c.text), c.expected);
  }
}

TEST(ParseResume, HostileTextIsHandled) {
  // Long lines, stray bytes and endless headings must neither crash nor hang the parser.
  std::string text(200000, 'a');
  // "\xC3" and "\xE2\x80" are cut-off UTF-8 sequences. The 5000 commas form a skills line with no
  // item.
  text += "\n\xC3\n\xE2\x80\nSkills\n" + std::string(5000, ',') + "\nExperience\n";
  for (int i = 0; i < 2000; ++i) text += "2019 - 2020\n";
  const ParsedResume resume = parse_resume(text);
  EXPECT_TRUE(resume.skills.empty());
  EXPECT_TRUE(resume.experience.empty());  // periods without any title are no entries
}

}  // namespace
}  // namespace quillbay::server::profiles
