/*
 * Turns the plain text of a résumé into a ParsedResume by heuristics over Spanish and English
 * wording. parse_resume first caps the text. split_sections then cuts it into sections at lines
 * whose folded text equals a known heading. read_contact scans every section for the email, the
 * LinkedIn link, the phone, the location and a labelled name. A second pass fills the name from
 * the header, then the summary, the experience and education entries and the three lists. All
 * matching runs on text from fold_for_search, compared with the lower-case keys and word tables
 * defined here. Nothing here reports failure: text that fits no pattern just leaves members empty.
 */
#include "profiles/resume_parser.h"

#include <algorithm>
#include <array>
#include <optional>
#include <regex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "profiles/text_fold.h"

namespace quillbay::server::profiles {
namespace {

// parse_resume switches on this value to pick the reader for each section; kHeader and kContact
// lines are also searched for the person's name.
enum class Section {
  kHeader,  // before the first heading: name, headline, contact line
  kSummary,
  kExperience,
  kEducation,
  kSkills,
  kLanguages,
  kCertifications,
  kContact,
  kOther,  // references, projects, interests…: read for contact details only
};

// Maps one heading text to its section; key is compared for equality with the heading_key of a
// line.
struct Heading {
  std::string_view key;  // folded, without a trailing colon
  Section section;
};

// A line is a heading only if its whole key equals one of these, so "Skills and Tools" opens no
// section. Several keys share a section, and each heading found opens a new section, even a
// repeated one.
constexpr Heading kHeadings[] = {
    {"perfil", Section::kSummary},
    {"perfil profesional", Section::kSummary},
    {"resumen", Section::kSummary},
    {"resumen profesional", Section::kSummary},
    {"sobre mi", Section::kSummary},
    {"acerca de mi", Section::kSummary},
    {"objetivo", Section::kSummary},
    {"objetivo profesional", Section::kSummary},
    {"extracto", Section::kSummary},
    {"presentacion", Section::kSummary},
    {"summary", Section::kSummary},
    {"profile", Section::kSummary},
    {"professional summary", Section::kSummary},
    {"professional profile", Section::kSummary},
    {"career summary", Section::kSummary},
    {"about me", Section::kSummary},
    {"about", Section::kSummary},
    {"objective", Section::kSummary},
    {"career objective", Section::kSummary},
    {"experiencia", Section::kExperience},
    {"experiencia laboral", Section::kExperience},
    {"experiencia profesional", Section::kExperience},
    {"historial laboral", Section::kExperience},
    {"trayectoria", Section::kExperience},
    {"trayectoria profesional", Section::kExperience},
    {"trayectoria laboral", Section::kExperience},
    {"experience", Section::kExperience},
    {"work experience", Section::kExperience},
    {"professional experience", Section::kExperience},
    {"relevant experience", Section::kExperience},
    {"employment", Section::kExperience},
    {"employment history", Section::kExperience},
    {"work history", Section::kExperience},
    {"career history", Section::kExperience},
    {"educacion", Section::kEducation},
    {"formacion", Section::kEducation},
    {"formacion academica", Section::kEducation},
    {"estudios", Section::kEducation},
    {"estudios academicos", Section::kEducation},
    {"education", Section::kEducation},
    {"academic background", Section::kEducation},
    {"education and training", Section::kEducation},
    {"academic history", Section::kEducation},
    {"habilidades", Section::kSkills},
    {"habilidades tecnicas", Section::kSkills},
    {"competencias", Section::kSkills},
    {"competencias tecnicas", Section::kSkills},
    {"conocimientos", Section::kSkills},
    {"conocimientos tecnicos", Section::kSkills},
    {"aptitudes", Section::kSkills},
    {"tecnologias", Section::kSkills},
    {"herramientas", Section::kSkills},
    {"skills", Section::kSkills},
    {"technical skills", Section::kSkills},
    {"key skills", Section::kSkills},
    {"core competencies", Section::kSkills},
    {"competencies", Section::kSkills},
    {"expertise", Section::kSkills},
    {"tech stack", Section::kSkills},
    {"technologies", Section::kSkills},
    {"tools", Section::kSkills},
    {"idiomas", Section::kLanguages},
    {"lenguas", Section::kLanguages},
    {"languages", Section::kLanguages},
    {"language skills", Section::kLanguages},
    {"certificaciones", Section::kCertifications},
    {"certificados", Section::kCertifications},
    {"cursos", Section::kCertifications},
    {"cursos y certificaciones", Section::kCertifications},
    {"certificaciones y cursos", Section::kCertifications},
    {"licencias y certificaciones", Section::kCertifications},
    {"certifications", Section::kCertifications},
    {"certificates", Section::kCertifications},
    {"courses", Section::kCertifications},
    {"licenses and certifications", Section::kCertifications},
    {"licenses & certifications", Section::kCertifications},
    {"courses and certifications", Section::kCertifications},
    {"certifications and courses", Section::kCertifications},
    {"contacto", Section::kContact},
    {"datos de contacto", Section::kContact},
    {"informacion de contacto", Section::kContact},
    {"datos personales", Section::kContact},
    {"contact", Section::kContact},
    {"contact information", Section::kContact},
    {"contact details", Section::kContact},
    {"personal details", Section::kContact},
    {"personal information", Section::kContact},
    {"referencias", Section::kOther},
    {"references", Section::kOther},
    {"proyectos", Section::kOther},
    {"projects", Section::kOther},
    {"intereses", Section::kOther},
    {"interests", Section::kOther},
    {"hobbies", Section::kOther},
    {"logros", Section::kOther},
    {"achievements", Section::kOther},
    {"premios", Section::kOther},
    {"awards", Section::kOther},
    {"publicaciones", Section::kOther},
    {"publications", Section::kOther},
    {"voluntariado", Section::kOther},
    {"volunteering", Section::kOther},
    {"informacion adicional", Section::kOther},
    {"additional information", Section::kOther},
};

// Folded words that mark a line part as a job title, a company, a degree or a school.
constexpr std::string_view kRoleWords[] = {
    "engineer",     "ingenier",      "developer",     "desarrollador", "programador", "programmer",
    "manager",      "gerente",       "analista",      "analyst",       "lead",        "lider",
    "consultor",    "consultant",    "director",      "intern",        "practicante", "pasante",
    "becari",       "designer",      "disenador",     "architect",     "arquitect",   "specialist",
    "especialista", "coordinador",   "coordinator",   "jefe",          "head of",     "scientist",
    "cientific",    "administrador", "administrator", "tecnico",       "technician",  "senior",
    "junior",       "devops",        "qa ",           "tester",        "soporte",     "support",
    "asistente",    "assistant",     "founder",       "fundador",      "profesor",    "teacher",
    "researcher",   "investigador",  "owner",         "officer",       "ejecutiv",    "executive"};
// Entries with a leading space match only at a word start. Callers pad the folded part with a
// space at each end, so " inc" also matches when the part begins with "inc", and the trailing "qa
// " in kRoleWords matches "qa" at the end of a part.
constexpr std::string_view kCompanyWords[] = {
    " inc",  " s.a",         " sa",       " sas",       " ltd",       " llc",   " corp",
    " gmbh", " s.l",         " sl",       "bank",       "banco",      " group", "grupo ",
    " labs", "technologies", "solutions", "soluciones", "consulting", "studio", " ag"};
// Weighed against kSchoolWords. A part scores one for each school word it contains minus one for
// each degree word, and each word counts once however often it appears.
constexpr std::string_view kDegreeWords[] = {"licenciatura", "licenciad",
                                             "grado",        "ingenieria",
                                             "ingeniero",    "ingeniera",
                                             "bachelor",     "master",
                                             "maestria",     "magister",
                                             "mba",          "msc",
                                             "bsc",          "b.s",
                                             "m.s",          "phd",
                                             "doctorado",    "tecnico",
                                             "tecnologo",    "diploma",
                                             "diplomado",    "especializacion",
                                             "posgrado",     "postgrado",
                                             "degree",       "bachillerato",
                                             "associate"};
constexpr std::string_view kSchoolWords[] = {
    "universidad", "university", "instituto", "institute",    "college",    "school",
    "escuela",     "colegio",    "academia",  "academy",      "politecnic", "tecnologico",
    "facultad",    "faculty",    "bootcamp",  "conservatorio"};

// Connecting words that may stand in lower case inside a person's name.
constexpr std::string_view kNameParticles[] = {"de",  "del", "la", "las", "los", "y",
                                               "van", "von", "da", "di",  "dos", "e"};

// Tried in order by strip_bullet. The multi-byte marks count with or without a following space;
// the one-byte ASCII marks count only when a space follows.
constexpr std::string_view kBullets[] = {"\xE2\x80\xA2",
                                         "\xE2\x96\xAA",
                                         "\xE2\x97\xA6",
                                         "\xE2\x97\x8F",
                                         "\xE2\x96\xBA",
                                         "\xE2\x9E\xA2",
                                         "\xE2\x80\x93",
                                         "\xE2\x80\x94",
                                         "\xC2\xB7",
                                         "\xE2\x9C\x93",
                                         "-",
                                         "*",
                                         "+",
                                         ">"};

// Separators between the parts of an entry's header line ("Backend Engineer — Acme").
constexpr std::string_view kPartSeparators[] = {" \xE2\x80\x94 ", " \xE2\x80\x93 ", " - ", " | ",
                                                " \xC2\xB7 ",     " \xE2\x80\xA2 ", " @ "};

// Built once, on first use, and matched without regard to case. A date is a four-digit year
// starting 19 or 20, optionally preceded by a month name or abbreviation (with an optional "de" or
// "del"), or by one or two digits and a slash. A period is a date, optionally followed by a dash
// or a joining word and then an end date or a word for the present. So "Mar 2019 - Presente" and
// "03/2018 to 2020" each match whole.
const std::regex& period_pattern() {
  static const std::regex pattern = [] {
    const std::string month =
        "(?:ene(?:ro)?|feb(?:rero|ruary)?|mar(?:zo|ch)?|abr(?:il)?|apr(?:il)?|may(?:o)?|"
        "jun(?:io|e)?|jul(?:io|y)?|ago(?:sto)?|aug(?:ust)?|sep(?:t(?:iembre|ember)?)?|"
        "set(?:iembre)?|oct(?:ubre|ober)?|nov(?:iembre|ember)?|dic(?:iembre)?|"
        "dec(?:ember)?|jan(?:uary)?)\\.?";
    const std::string date =
        "(?:\\b" + month + "\\s+(?:de\\s+|del\\s+)?|\\b\\d{1,2}/)?\\b(?:19|20)\\d{2}\\b";
    const std::string end =
        "(?:" + date + "|presente|present|actualidad|actual|la fecha|hoy|now|current|today)";
    const std::string dash =
        "(?:\\s*(?:-|\xE2\x80\x93|\xE2\x80\x94)\\s*|\\s+(?:a|al|hasta|to|until)\\s+)";
    return std::regex(date + "(?:" + dash + end + ")?", std::regex::icase);
  }();
  return pattern;
}

// A local part, an "@", then one or more dot-separated labels ending in an alphabetic suffix of at
// least two letters.
const std::regex& email_pattern() {
  static const std::regex pattern(
      "[A-Za-z0-9._%+-]+@[A-Za-z0-9-]+(?:\\.[A-Za-z0-9-]+)*\\.[A-Za-z]{2,}");
  return pattern;
}

// Matches a profile link with or without a scheme and with an optional two- or three-letter
// subdomain. The match stops at the first character outside the allowed set, so a trailing query
// is not included.
const std::regex& linkedin_pattern() {
  static const std::regex pattern(
      "(?:https?://)?(?:[a-z]{2,3}\\.)?linkedin\\.com/in/[A-Za-z0-9_%\\-]+/?", std::regex::icase);
  return pattern;
}

// At least seven characters that begin and end with a digit, with digits, spaces, brackets, dots
// and hyphens between them. The pattern also matches periods and long numbers, which find_phone
// filters out afterwards.
const std::regex& phone_pattern() {
  static const std::regex pattern("\\+?\\(?\\d[\\d ().\\-]{5,}\\d");
  return pattern;
}

// This is a plain substring test, so "lead" also matches inside "leader"; callers pass text that
// is already folded.
bool contains_any(std::string_view folded, std::span<const std::string_view> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](std::string_view w) { return folded.find(w) != std::string_view::npos; });
}

// Counts how many of the listed words occur in the text, not how many times each one occurs.
int count_any(std::string_view folded, std::span<const std::string_view> words) {
  return static_cast<int>(std::count_if(words.begin(), words.end(), [&](std::string_view w) {
    return folded.find(w) != std::string_view::npos;
  }));
}

// Returns a view into text, so it must not outlive the string it trims. Empty input, or input made
// only of trimmed characters, gives an empty view.
std::string_view trim(std::string_view text, std::string_view chars = " ") {
  const auto first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(chars) - first + 1);
}

// Trims separators and brackets left at the ends after a period is cut out of a line.
std::string trim_punctuation(std::string_view text) {
  // Repeats until a pass changes nothing, because removing a dash can expose more brackets. For "-
  // (Acme) -", the first pass removes both dashes, leaving " (Acme) ", and the second pass trims
  // that to "Acme".
  std::string out(text);
  for (bool changed = true; changed;) {
    changed = false;
    const std::string before = out;
    out = std::string(trim(out, " ,;:|()[]"));
    for (std::string_view dash : {"\xE2\x80\x94", "\xE2\x80\x93", "\xC2\xB7", "-"}) {
      if (out.starts_with(dash)) out.erase(0, dash.size());
      if (out.ends_with(dash)) out.erase(out.size() - dash.size());
    }
    changed = out != before;
  }
  return out;
}

// Each line is cut to kMaxLineBytes before any pattern runs on it, and parse_resume reads at most
// kMaxTextBytes of the whole text. Together these bound the regex work.
constexpr std::size_t kMaxLineBytes = 400;
constexpr std::size_t kMaxTextBytes = 256 * 1024;

// At most `size` bytes of `text`, not cutting a UTF-8 sequence.
std::string_view utf8_prefix(std::string_view text, std::size_t size) {
  // Steps back over continuation bytes (those of the form 10xxxxxx), so the cut falls just before
  // the start of a sequence. text[size] is the first byte dropped; when it already starts a
  // sequence, nothing moves.
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.substr(0, size);
}

// One line of text with white space normalised: tabs and no-break spaces become spaces,
// runs of spaces one, ends trimmed.
std::string normalise_line(std::string_view line) {
  std::string out;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    // Only the two-byte no-break space is replaced here; every other multi-byte sequence is copied
    // byte by byte.
    if (c == '\xC2' && i + 1 < line.size() && line[i + 1] == '\xA0') {
      c = ' ';
      ++i;
    }
    if (c == '\t' || c == '\r' || c == '\v') c = ' ';
    // Skipping a space at the start, or one after another space, both collapses runs and trims the
    // front of the line; the loop below trims the end.
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The rest of a bulleted line, or nullopt when it is not bulleted.
std::optional<std::string_view> strip_bullet(std::string_view line) {
  // The first mark the line starts with decides the result, and the rest of the line is trimmed.
  for (std::string_view bullet : kBullets) {
    if (!line.starts_with(bullet)) continue;
    std::string_view rest = line.substr(bullet.size());
    // ASCII marks count only when a space follows ("-5%" is not a bullet).
    if (bullet.size() == 1 && !rest.starts_with(' ')) continue;
    return trim(rest);
  }
  return std::nullopt;
}

// Trailing colons and spaces are dropped in any mix, so "Skills :" and "Skills:" give the same key
// as "Skills".
std::string heading_key(std::string_view text) {
  std::string key = fold_for_search(text);
  while (!key.empty() && (key.back() == ':' || key.back() == ' ')) key.pop_back();
  return key;
}

std::optional<Section> heading_section(std::string_view text) {
  // Lines longer than 48 bytes are never headings; every key in kHeadings is shorter than this, so
  // folding long text is avoided.
  if (text.size() > 48) return std::nullopt;
  const std::string key = heading_key(text);
  for (const Heading& heading : kHeadings)
    if (heading.key == key) return heading.section;
  return std::nullopt;
}

// One section in text order, holding its normalised, non-empty lines.
struct SectionLines {
  Section section;
  std::vector<std::string> lines;
  bool opened_inline = false;  // by "Heading: content" rather than a heading line
};

// Splits the text into sections at its headings. A heading followed on its line by
// content ("Skills: Go, SQL") opens its section with that content as the first line.
std::vector<SectionLines> split_sections(std::string_view text) {
  // Text before the first heading goes to this kHeader section, which is always present, even when
  // it is empty.
  std::vector<SectionLines> sections{{Section::kHeader, {}, false}};
  std::size_t start = 0;
  // The test uses <= so that text without a final newline still yields its last line; a final
  // newline only produces one empty line, which is skipped. Form feeds end lines too.
  while (start <= text.size()) {
    auto end = text.find_first_of("\n\f", start);
    if (end == std::string_view::npos) end = text.size();
    // Real lines are short; capping them keeps the pattern matching cheap on hostile text.
    const std::string line =
        normalise_line(utf8_prefix(text.substr(start, end - start), kMaxLineBytes));
    start = end + 1;
    if (line.empty()) continue;
    // A line that is a whole heading opens a new, empty section and is not itself kept.
    if (auto section = heading_section(line)) {
      sections.push_back({*section, {}, false});
      continue;
    }
    // Under a "Skills" heading line, "Languages: Go, Rust" is a category of skills, not
    // the languages section; after "Skills: …" on one line it is the next section.
    const auto colon = line.find(':');
    const SectionLines& current = sections.back();
    // Content must follow the colon; a bare "Skills:" was already matched above as a whole-line
    // heading.
    if (colon != std::string::npos && colon + 1 < line.size() &&
        (current.section != Section::kSkills || current.opened_inline)) {
      if (auto section = heading_section(line.substr(0, colon))) {
        // The trimmed text after the colon becomes the section's first line, and opened_inline is
        // set so that later "Label: …" lines can open sections of their own.
        sections.push_back({*section, {std::string(trim(line.substr(colon + 1)))}, true});
        continue;
      }
    }
    // Any other line belongs to the latest section.
    sections.back().lines.push_back(line);
  }
  return sections;
}

// Splits a line at separators outside brackets. `split_commas` adds ',' to ';', '|', '·'
// and '•'.
std::vector<std::string> split_items(std::string_view line, bool split_commas) {
  // depth counts open brackets so that separators inside them do not split: "Go (Gin, Echo), SQL"
  // gives "Go (Gin, Echo)" and "SQL". A closing bracket with none open leaves depth at zero.
  std::vector<std::string> items;
  std::string current;
  int depth = 0;
  auto flush = [&] {
    std::string item = std::string(trim(current));
    while (!item.empty() && item.back() == '.') item.pop_back();
    if (!item.empty()) items.push_back(std::move(item));
    current.clear();
  };
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (c == '(' || c == '[') ++depth;
    if ((c == ')' || c == ']') && depth > 0) --depth;
    if (depth == 0) {
      if (c == ';' || c == '|' || (split_commas && c == ',')) {
        flush();
        continue;
      }
      const std::string_view rest = line.substr(i);
      if (rest.starts_with("\xC2\xB7") || rest.starts_with("\xE2\x80\xA2")) {
        flush();
        // Skips the remaining bytes of the multi-byte mark (one for the two-byte mark, two for the
        // three-byte one); the loop's ++i then moves past its first byte.
        i += rest.starts_with("\xC2\xB7") ? 1 : 2;
        continue;
      }
    }
    current.push_back(c);
  }
  flush();
  return items;
}

// The comparison is exact and case-sensitive, and items keep the order in which they were first
// seen.
void append_unique(std::vector<std::string>& list, std::string item) {
  if (std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

// Items of a skills, languages or certifications section. Skills drop a short category
// label ("Backend: Go, SQL" gives Go and SQL).
std::vector<std::string> read_list(const std::vector<std::string>& lines, Section section) {
  std::vector<std::string> items;
  for (const std::string& raw : lines) {
    // The bullet goes first, then the line is split without commas, so that a category label can
    // be found before the commas inside its group are split.
    const std::string_view line = strip_bullet(raw).value_or(raw);
    for (std::string group : split_items(line, false)) {
      if (section == Section::kSkills) {
        const auto colon = group.find(':');
        if (colon != std::string::npos &&
            std::count(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(colon), ' ') < 3)
          group.erase(0, colon + 1);
      }
      // Certification groups are not split at commas, so a comma inside a certification's name
      // stays in it.
      for (std::string& item : split_items(group, section != Section::kCertifications))
        append_unique(items, std::move(item));
    }
  }
  return items;
}

// A line split into the pieces a contact line strings together.
std::vector<std::string> contact_pieces(std::string_view line) {
  // Each round cuts the remaining text at the earliest separator found; a line without one gives a
  // single piece, and pieces can be empty.
  std::vector<std::string> pieces;
  std::string_view rest = line;
  while (!rest.empty()) {
    std::size_t cut = std::string_view::npos;
    std::size_t width = 0;
    for (std::string_view separator :
         {" \xC2\xB7 ", " | ", " \xE2\x80\xA2 ", " \xE2\x80\x94 ", " \xE2\x80\x93 ", "  "}) {
      const auto at = rest.find(separator);
      // Because npos is the largest size_t, any separator that is found beats "not found". When
      // two separators start at the same position, the one listed first wins.
      if (at < cut) {
        cut = at;
        width = separator.size();
      }
    }
    pieces.emplace_back(trim(rest.substr(0, cut)));
    rest = cut == std::string_view::npos ? std::string_view{} : rest.substr(cut + width);
  }
  return pieces;
}

// The value after a known label ("Teléfono: …"), if the piece starts with one.
std::optional<std::string> labelled(std::string_view piece,
                                    std::initializer_list<std::string_view> labels) {
  // The whole folded text before the first colon must equal one of the labels. A colon at the very
  // end gives nullopt, even when a label matches.
  const auto colon = piece.find(':');
  if (colon == std::string_view::npos || colon + 1 >= piece.size()) return std::nullopt;
  const std::string key = fold_for_search(piece.substr(0, colon));
  for (std::string_view label : labels)
    if (key == label) return std::string(trim(piece.substr(colon + 1)));
  return std::nullopt;
}

bool has_digit(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> find_phone(const std::string& text) {
  // Returns the first match with 7 to 15 digits that is not essentially a period; the separators
  // it contains are kept as written.
  for (std::sregex_iterator it(text.begin(), text.end(), phone_pattern()), end; it != end; ++it) {
    const std::string candidate = it->str();
    const auto digits = std::count_if(candidate.begin(), candidate.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
    if (digits < 7 || digits > 15) continue;
    std::smatch period;
    // The +2 lets a period match that leaves a couple of characters of the candidate outside it
    // still count as a period.
    if (std::regex_search(candidate, period, period_pattern()) &&
        period.length(0) + 2 >= static_cast<long>(candidate.size()))
      continue;  // "2019 - 2021" is a period, not a number
    return std::string(trim(candidate));
  }
  return std::nullopt;
}

bool looks_like_location(std::string_view piece) {
  // A comma is required, and digits, "@" or "/" rule a piece out. So "Madrid, España" qualifies,
  // while "Calle 5, Madrid" and a bare "Madrid" do not.
  if (piece.empty() || has_digit(piece) || piece.find('@') != std::string_view::npos ||
      piece.find('/') != std::string_view::npos || piece.find(',') == std::string_view::npos)
    return false;
  const auto words = std::count(piece.begin(), piece.end(), ' ') + 1;
  // At most six space-separated words, and no role word, so that "Developer, Acme" is not read as
  // a place.
  return words <= 6 && !contains_any(fold_for_search(piece), kRoleWords);
}

bool starts_upper(std::string_view word) {
  if (word.empty()) return false;
  const auto c = static_cast<unsigned char>(word[0]);
  if (c >= 'A' && c <= 'Z') return true;
  // Latin-1 capitals: 0xC3 0x80..0x9E.
  return c == 0xC3 && word.size() > 1 && static_cast<unsigned char>(word[1]) <= 0x9E;
}

// A person's name: two to five capitalised words (particles aside), nothing else.
std::optional<std::string> as_name(std::string_view line) {
  // Digits, any of these punctuation marks, or a line that is itself a heading all rule the line
  // out before any word is looked at.
  if (has_digit(line) || line.find_first_of("@:,/()|") != std::string_view::npos ||
      heading_section(line))
    return std::nullopt;
  int words = 0;
  bool has_lower = false;
  std::size_t start = 0;
  // Words are split at single spaces; particles are skipped without being counted, so "María de la
  // Cruz" counts two words.
  while (start < line.size()) {
    auto end = line.find(' ', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view word = line.substr(start, end - start);
    start = end + 1;
    const std::string folded = fold_for_search(word);
    if (std::find(std::begin(kNameParticles), std::end(kNameParticles), folded) !=
        std::end(kNameParticles))
      continue;
    // Every word that is not a particle must start with a capital; a single lower-case word
    // rejects the whole line.
    if (!starts_upper(word)) return std::nullopt;
    has_lower = has_lower ||
                std::any_of(word.begin(), word.end(), [](char c) { return c >= 'a' && c <= 'z'; });
    ++words;
  }
  if (words < 2 || words > 5) return std::nullopt;
  // Only a name with no lower-case ASCII letter at all, such as an all-capitals line, goes through
  // title_case.
  return has_lower ? std::string(line) : title_case(line);
}

// Each detail keeps the first value found, with sections scanned in text order. Email and LinkedIn
// are searched in every section. Labelled phones, locations and names are also read from any
// section, but unlabelled phones and locations are read only in the header and contact sections.
void read_contact(const std::vector<SectionLines>& sections, ParsedResume& resume) {
  ContactDetails& contact = resume.contact;
  for (const SectionLines& section : sections) {
    const bool contact_area =
        section.section == Section::kHeader || section.section == Section::kContact;
    for (const std::string& line : section.lines) {
      std::smatch match;
      if (!contact.email && line.find('@') != std::string::npos &&
          std::regex_search(line, match, email_pattern()))
        contact.email = match.str();
      if (!contact.linked_in && fold_for_search(line).find("linkedin.com/") != std::string::npos &&
          std::regex_search(line, match, linkedin_pattern()))
        contact.linked_in = match.str();
      for (const std::string& piece : contact_pieces(line)) {
        if (auto phone = labelled(piece, {"tel", "tel.", "telefono", "phone", "movil", "mobile",
                                          "celular", "cel", "cel.", "whatsapp"})) {
          // A labelled piece whose value holds no valid number leaves the phone unset, so later
          // pieces can still supply one.
          if (!contact.phone) contact.phone = find_phone(*phone);
        } else if (auto place = labelled(piece, {"ubicacion", "location", "direccion", "address",
                                                 "ciudad", "city", "residencia", "domicilio"})) {
          if (!contact.location && !place->empty()) contact.location = *place;
        } else if (auto name =
                       labelled(piece, {"nombre", "nombre completo", "name", "full name"})) {
          if (resume.full_name.empty()) resume.full_name = *name;
        } else if (contact_area) {
          // Pieces that hold an "@" or a LinkedIn link are not searched for a phone, so digits
          // inside them are not read as a number.
          if (!contact.phone && piece.find('@') == std::string::npos &&
              fold_for_search(piece).find("linkedin") == std::string::npos)
            contact.phone = find_phone(piece);
          if (!contact.location && looks_like_location(piece)) contact.location = piece;
        }
      }
    }
  }
}

// An experience or education entry while it is being read.
struct RawEntry {
  std::vector<std::string> header_lines;
  std::string period;
  std::vector<std::string> description;

  // Entries that end up with no header lines are dropped at the end of group_entries, together
  // with any description they hold.
  bool empty() const { return header_lines.empty() && period.empty() && description.empty(); }
};

// Each header line is split at every part separator in turn, then optionally at a joining word,
// and each piece is then split at commas and the other item separators. For example, "Backend
// Engineer | Acme, Madrid" gives three parts.
std::vector<std::string> header_parts(const RawEntry& entry, bool split_at_words) {
  std::vector<std::string> parts;
  for (const std::string& line : entry.header_lines) {
    std::vector<std::string> pieces{line};
    for (std::string_view separator : kPartSeparators) {
      std::vector<std::string> next;
      for (const std::string& piece : pieces) {
        std::size_t start = 0;
        for (auto at = piece.find(separator); at != std::string::npos;
             at = piece.find(separator, start)) {
          next.push_back(piece.substr(start, at - start));
          start = at + separator.size();
        }
        next.push_back(piece.substr(start));
      }
      pieces = std::move(next);
    }
    // The word split is tried only when no part separator split the line.
    if (split_at_words && pieces.size() == 1) {
      // "Backend Engineer at Acme", "Ingeniera de datos en Globant": the last such word.
      const std::string folded = fold_for_search(line);
      std::size_t at = std::string::npos;
      for (std::string_view word : {" at ", " en "}) {
        const auto found = folded.rfind(word);
        if (found != std::string::npos && (at == std::string::npos || found > at)) at = found;
      }
      // Only when folding kept the byte positions (no accented letters before the cut).
      if (at != std::string::npos && folded.size() == line.size())
        pieces = {line.substr(0, at), line.substr(at + 4)};
    }
    for (const std::string& piece : pieces)
      for (std::string& item : split_items(piece, true)) parts.push_back(std::move(item));
  }
  return parts;
}

// Picks the part that scores highest by `score` (the earliest on ties), removing it.
template <typename Score>
std::string take_best(std::vector<std::string>& parts, Score score, bool require_positive) {
  // The strict > keeps the earliest part on ties. With require_positive, a best score of zero or
  // less takes nothing and leaves parts as they were.
  if (parts.empty()) return {};
  auto best = parts.begin();
  int best_score = score(*best);
  for (auto it = parts.begin() + 1; it != parts.end(); ++it) {
    const int s = score(*it);
    if (s > best_score) {
      best = it;
      best_score = s;
    }
  }
  if (require_positive && best_score <= 0) return {};
  std::string value = std::move(*best);
  parts.erase(best);
  return value;
}

// A line longer than 80 bytes, or one ending with a full stop, reads as a description sentence
// rather than a header.
bool is_description(std::string_view line) {
  return line.size() > 80 || line.ends_with('.');
}

// True when only punctuation remains once the period match is cut out; for example, "(2019 -
// 2021)" leaves "()", which trims to nothing.
bool is_period_only(std::string_view line) {
  std::match_results<std::string_view::const_iterator> match;
  return std::regex_search(line.begin(), line.end(), match, period_pattern()) &&
         trim_punctuation(std::string(match.prefix()) + std::string(match.suffix())).empty();
}

// Groups an experience or education section into entries: each has header lines (title,
// organisation, place), a period, and description lines (bullets, or sentences when
// `sentences_describe`; an education line is long because it names degree and school).
std::vector<RawEntry> group_entries(const std::vector<std::string>& lines,
                                    bool sentences_describe) {
  // Starts with one empty entry, which collects the lines before the first period or header.
  std::vector<RawEntry> entries(1);
  for (const std::string& line : lines) {
    RawEntry* current = &entries.back();
    // A bulleted line always adds to the current entry's description.
    if (auto bullet = strip_bullet(line)) {
      current->description.emplace_back(*bullet);
      continue;
    }
    std::smatch match;
    if (std::regex_search(line, match, period_pattern()) && match.length(0) >= 4) {
      // rest is the line with the period cut out: "Acme - Mar 2019 - Presente" gives "Acme" once
      // trim_punctuation removes the leftover dash.
      const std::string rest = trim_punctuation(match.prefix().str() + " " + match.suffix().str());
      // In experience sections, a long sentence that mentions a year stays description instead of
      // starting a new entry.
      const bool sentence =
          sentences_describe && is_description(line) && !rest.empty() && !is_period_only(line);
      if (!sentence) {
        // A period opens a new entry once the current one already has a period or a description. A
        // period that follows only header lines completes those lines' entry instead.
        if (!current->period.empty() || !current->description.empty()) {
          entries.emplace_back();
          current = &entries.back();
        }
        current->period = trim_punctuation(match.str());
        if (!rest.empty()) current->header_lines.push_back(rest);
        continue;
      }
    }
    // A line that begins with a capital starts a new description line; a lower-case line after a
    // description is joined to it as a wrapped sentence.
    if (sentences_describe &&
        (is_description(line) || (!current->description.empty() && !starts_upper(line)))) {
      // A wrapped sentence continues the description line before it.
      if (!current->description.empty() && !starts_upper(line))
        current->description.back() += " " + line;
      else
        current->description.push_back(line);
      continue;
    }
    // A plain line opens a new entry once the current one has a description, or has a period and
    // at least two header parts. A line that looks like a location is the exception: "Madrid,
    // España" joins the current entry's headers instead.
    const bool entry_complete =
        !current->description.empty() ||
        (!current->period.empty() && current->header_lines.size() >= 1 &&
         header_parts(*current, false).size() >= 2 && !looks_like_location(line));
    if (entry_complete) {
      entries.emplace_back();
      current = &entries.back();
    }
    current->header_lines.push_back(line);
  }
  // Orphan bullets at the start of a section fall into the first entry, which has no headers, and
  // are lost here.
  std::erase_if(entries, [](const RawEntry& e) { return e.header_lines.empty(); });
  return entries;
}

std::string join_description(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

std::vector<ExperienceItem> read_experience(const std::vector<std::string>& lines) {
  std::vector<ExperienceItem> items;
  for (const RawEntry& entry : group_entries(lines, true)) {
    std::vector<std::string> parts = header_parts(entry, true);
    ExperienceItem item;
    item.role = take_best(
        parts,
        [](const std::string& part) {
          // Padding with spaces lets word-start entries, such as " inc", match at the part's
          // edges.
          const std::string folded = " " + fold_for_search(part) + " ";
          // The score is role words minus company words. "Senior Developer" scores 2 and "Acme
          // Solutions" scores -1, so the first becomes the role.
          return count_any(folded, kRoleWords) - count_any(folded, kCompanyWords);
        },
        false);
    // The first part left becomes the company; any further parts, such as a place, are dropped.
    if (!parts.empty()) item.company = parts.front();
    item.period = entry.period;
    item.description = join_description(entry.description);
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<EducationItem> read_education(const std::vector<std::string>& lines) {
  std::vector<EducationItem> items;
  for (const RawEntry& entry : group_entries(lines, false)) {
    std::vector<std::string> parts = header_parts(entry, false);
    // Positive for parts that read as a school, negative for parts that read as a degree.
    auto school_score = [](const std::string& part) {
      const std::string folded = " " + fold_for_search(part) + " ";
      return count_any(folded, kSchoolWords) - count_any(folded, kDegreeWords);
    };
    EducationItem item;
    // The institution needs a positive score. Otherwise nothing is taken here, the degree is
    // picked first, and the first part left over becomes the institution.
    item.institution = take_best(parts, school_score, true);
    item.degree = take_best(
        parts, [&](const std::string& part) { return -school_score(part); }, false);
    if (item.institution.empty() && !parts.empty()) item.institution = parts.front();
    item.period = entry.period;
    items.push_back(std::move(item));
  }
  return items;
}

std::string read_summary(const std::vector<std::string>& lines) {
  std::string summary;
  for (const std::string& line : lines) {
    const std::string_view text = strip_bullet(line).value_or(line);
    // A line ending in "-" with no space before the dash is a word hyphenated at the line break.
    // The dash is removed and the next line joins without a space, so "desarro-" then "llo" gives
    // "desarrollo"; " -" keeps its dash.
    if (!summary.empty() && summary.back() == '-' && !text.empty() &&
        !(summary.size() >= 2 && summary[summary.size() - 2] == ' ')) {
      summary.pop_back();  // a word hyphenated at the line's end
      summary += text;
    } else {
      summary += (summary.empty() ? "" : " ") + std::string(text);
    }
  }
  return summary;
}

}  // namespace

ParsedResume parse_resume(std::string_view text) {
  ParsedResume resume;
  // Sections are read after the text has been capped at kMaxTextBytes without cutting a UTF-8
  // sequence.
  const std::vector<SectionLines> sections = split_sections(utf8_prefix(text, kMaxTextBytes));
  // Contact details are read before the switch, so a labelled name ("Nombre: …") wins over one
  // guessed from the header lines.
  read_contact(sections, resume);

  std::vector<std::string> header_paragraph;
  for (const SectionLines& section : sections) {
    switch (section.section) {
      case Section::kHeader:
      case Section::kContact:
        for (const std::string& line : section.lines) {
          if (resume.full_name.empty()) {
            if (auto name = as_name(line)) {
              resume.full_name = *name;
              continue;
            }
          }
          // Long header sentences are kept as a fallback summary, for résumés with no summary
          // heading.
          if (section.section == Section::kHeader && line.size() > 60 && line.ends_with('.'))
            header_paragraph.push_back(line);
        }
        break;
      case Section::kSummary:
        // Only the first summary section is used, while experience, education and the lists gather
        // items from every section of their kind.
        if (resume.summary.empty()) resume.summary = read_summary(section.lines);
        break;
      case Section::kExperience:
        for (ExperienceItem& item : read_experience(section.lines))
          resume.experience.push_back(std::move(item));
        break;
      case Section::kEducation:
        for (EducationItem& item : read_education(section.lines))
          resume.education.push_back(std::move(item));
        break;
      case Section::kSkills:
        for (std::string& item : read_list(section.lines, section.section))
          append_unique(resume.skills, std::move(item));
        break;
      case Section::kLanguages:
        for (std::string& item : read_list(section.lines, section.section))
          append_unique(resume.languages, std::move(item));
        break;
      case Section::kCertifications:
        for (std::string& item : read_list(section.lines, section.section))
          append_unique(resume.certifications, std::move(item));
        break;
      case Section::kOther:
        break;
    }
  }
  // The header sentences become the summary only when no summary section gave any text.
  if (resume.summary.empty()) resume.summary = read_summary(header_paragraph);
  return resume;
}

}  // namespace quillbay::server::profiles
