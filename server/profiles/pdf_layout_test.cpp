/*
 * Tests lay_out_page on words placed as a fixed-pitch font would set them. The cases are a sidebar
 * page whose columns must be read one after the other below a name spanning both, a single-column
 * page read line by line, and words glued together without a gap.
 */
#include "profiles/pdf_layout.h"

#include <gtest/gtest.h>

namespace quillbay::server::profiles {
namespace {

// Words of a line set from `x` at baseline row `row` (12 pt apart), 6 pt per character.
void add_line(std::vector<PlacedWord>& words, double x, int row, const std::string& text) {
  // Row r has its top at 40 + 12r and a height of 10 pt, so rows never overlap. Each word starts
  // one character width after the previous one ends: "Go" at x 40 on row 2 spans x 40..52 and y
  // 64..74.
  const double top = 40.0 + 12.0 * row;
  std::size_t start = 0;
  while (start < text.size()) {
    auto end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    words.push_back({word, x, top, x + 6.0 * static_cast<double>(word.size()), top + 10});
    x += 6.0 * static_cast<double>(word.size() + 1);
    start = end + 1;
  }
}

TEST(LayOutPage, ReadsASidebarBeforeTheMainColumn) {
  std::vector<PlacedWord> words;
  // The name runs from x 40 to 214. It crosses the empty band between the sidebar, which ends by x
  // 118, and the main column, which starts at 200. Its bottom, 50, is above the columns' top, 64,
  // so it is read first.
  add_line(words, 40, 0, "Ana Maria Lopez Garcia Senior");  // the name, across both columns
  const char* side[] = {"Contacto", "ana@correo.es", "Habilidades", "Go",     "SQL",
                        "Docker",   "Kafka",         "Idiomas",     "Ingles", "Frances"};
  const char* main[] = {"Perfil",          "Ingeniera backend con ocho",
                        "Experiencia",     "Backend Engineer Acme",
                        "2019 - 2021",     "Built the billing",
                        "Developer Indra", "2015 - 2019",
                        "Estudios",        "Grado UPM"};
  for (int i = 0; i < 10; ++i) {
    add_line(words, 40, 2 + i, side[i]);   // x 40..130
    add_line(words, 200, 2 + i, main[i]);  // x 200..
  }
  std::reverse(words.begin(), words.end());  // the order of the words must not matter
  EXPECT_EQ(lay_out_page(words),
            "Ana Maria Lopez Garcia Senior\n"
            "Contacto\nana@correo.es\nHabilidades\nGo\nSQL\nDocker\nKafka\nIdiomas\nIngles\n"
            "Frances\nPerfil\nIngeniera backend con ocho\nExperiencia\nBackend Engineer Acme\n"
            "2019 - 2021\nBuilt the billing\nDeveloper Indra\n2015 - 2019\nEstudios\nGrado UPM\n");
}

TEST(LayOutPage, OneColumnStaysLineByLine) {
  std::vector<PlacedWord> words;
  const char* lines[] = {"John Smith",
                         "Work Experience",
                         "Senior Backend Engineer at Stripe | Jan 2020 - Present",
                         "Led the migration of billing to event sourcing and more",
                         "Education",
                         "Stanford University 2012 - 2016"};
  for (int i = 0; i < 6; ++i) add_line(words, 40, i, lines[i]);
  EXPECT_EQ(lay_out_page(words),
            "John Smith\nWork Experience\nSenior Backend Engineer at Stripe | Jan 2020 - Present\n"
            "Led the migration of billing to event sourcing and more\nEducation\n"
            "Stanford University 2012 - 2016\n");
}

TEST(LayOutPage, JoinsGluedWordsWithoutASpace) {
  std::vector<PlacedWord> words = {
      {"Ingl", 10, 10, 34, 20, false}, {"és", 34, 10, 46, 20, true}, {"C1", 52, 10, 64, 20, true}};
  EXPECT_EQ(lay_out_page(words), "Inglés C1\n");
  // An empty page yields no lines and so an empty string.
  EXPECT_EQ(lay_out_page({}), "");
}

}  // namespace
}  // namespace quillbay::server::profiles
