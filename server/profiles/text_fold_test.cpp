/*
 * Table tests for fold_for_search and title_case.
 */
#include "profiles/text_fold.h"

#include <gtest/gtest.h>

namespace quillbay::server::profiles {
namespace {

// Covers no-break space as white space, multiplication and division signs and non-Latin text kept
// as they are, the empty string, and a lone lead byte.
TEST(FoldForSearch, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"Ñandú", "nandu"},
      {"  EXPERIENCIA   Laboral: ", "experiencia laboral:"},
      {"Formación Académica", "formacion academica"},
      {"Łódź Straße", "lodz strasse"},
      {"Æther Œuvre", "aether oeuvre"},
      {"São\xC2\xA0Paulo\tÇa", "sao paulo ca"},
      {"5×3 ÷", "5×3 ÷"},
      {"東京 Tokyo", "東京 tokyo"},
      {"", ""},
      {"\xC3", "\xC3"},  // a cut-off sequence passes through unchanged
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(fold_for_search(input), expected) << input;
}

// Only letters after a word's first are lowered; a lower-case first letter stays lower. Apostrophe
// and hyphen start new words.
TEST(TitleCase, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"ANA MARÍA LÓPEZ", "Ana María López"},
      {"JOHN O'NEIL-SMITH", "John O'Neil-Smith"},
      {"ÉMILE ZOLA", "Émile Zola"},
      {"already Mixed", "already Mixed"},
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(title_case(input), expected) << input;
}

}  // namespace
}  // namespace quillbay::server::profiles
