/*
 * Drives both public functions of the detector through tables of raw transcripts and exact
 * expected results. The tables cover English and Spanish openings, fillers and lead-ins,
 * preambles, short follow-ups, sentences cut by a pause, and statements. Any phrase-table change
 * that alters a verdict or the shown text fails with the transcript named.
 */
#include "answers/question_detector.h"

#include <gtest/gtest.h>

namespace quillbay::server::answers {
namespace {

// Traces: "eh bueno cómo manejas la presión" drops "eh" and skips the lead-in "bueno" to reach the
// opening "cómo", yet is shown starting "Bueno". "tell me" fails with only two words, and "tell me
// about" ends on "about". "when i joined…" opens with "when" but also with the false opening "when
// i".
TEST(QuestionDetectorTest, RecognisesQuestionsInUnpunctuatedSpeech) {
  struct Case {
    std::string heard;
    std::optional<std::string> question;  // as shown, or nullopt for "not a question"
  };
  // Expected text keeps the spoken spelling, since only an ASCII lower-case first letter is
  // raised. "CUÉNTAME…" stays upper case, and "¿por qué?" keeps both marks without gaining a
  // second "?".
  const Case cases[] = {
      // English openings, as a recogniser writes them
      {"tell me about yourself", "Tell me about yourself?"},
      {"what would you do if a deadline slipped", "What would you do if a deadline slipped?"},
      {"describe a project you are proud of", "Describe a project you are proud of?"},
      {"how do you handle conflict in a team", "How do you handle conflict in a team?"},
      {"walk me through your last role", "Walk me through your last role?"},
      {"do you have any questions for us", "Do you have any questions for us?"},
      {"why do you want to work here", "Why do you want to work here?"},
      // fillers and lead-ins are dropped
      {"um so uh tell me about a time you failed", "So tell me about a time you failed?"},
      {"okay great you know what are your strengths", "Okay great what are your strengths?"},
      // a question after a preamble
      {"given your background in retail banking what would you change here",
       "Given your background in retail banking what would you change here?"},
      {"i'm curious how you approach code reviews", "I'm curious how you approach code reviews?"},
      // follow-ups, however short
      {"why", "Why?"},
      {"uh how so", "How so?"},
      {"for example", "For example?"},
      {"¿por qué?", "¿por qué?"},
      // Spanish, with and without accents and punctuation
      {"cuéntame sobre tu experiencia", "Cuéntame sobre tu experiencia?"},
      {"CUÉNTAME SOBRE TU EXPERIENCIA", "CUÉNTAME SOBRE TU EXPERIENCIA?"},
      {"eh bueno cómo manejas la presión", "Bueno cómo manejas la presión?"},
      {"qué harías si tu jefe no está de acuerdo", "Qué harías si tu jefe no está de acuerdo?"},
      {"¿Cuál es tu mayor debilidad?", "¿Cuál es tu mayor debilidad?"},
      {"háblame de tu último proyecto", "Háblame de tu último proyecto?"},
      {"por qué quieres trabajar con nosotros", "Por qué quieres trabajar con nosotros?"},
      {"viendo tu perfil me gustaría saber qué te motiva", "Viendo tu perfil me gustaría saber qué te motiva?"},
      {"Tell me about your leadership style.", "Tell me about your leadership style?"},
      // not questions: fillers, fragments, statements, exclamations
      {"", std::nullopt},
      {"um uh hmm", std::nullopt},
      {"the", std::nullopt},
      {"tell me", std::nullopt},
      // a sentence cut by a pause: the rest is still to come
      {"tell me about", std::nullopt},
      {"what would you say about the", std::nullopt},
      {"cuéntame sobre", std::nullopt},
      {"háblame de tu experiencia con", std::nullopt},
      {"thank you very much", std::nullopt},
      {"okay let's move on", std::nullopt},
      {"that sounds good to me", std::nullopt},
      {"what a great answer", std::nullopt},
      {"when i joined the company we had ten people", std::nullopt},
      {"how interesting that is", std::nullopt},
      {"muy bien gracias", std::nullopt},
      {"qué bueno escuchar eso", std::nullopt},
      {"como te decía la empresa crece rápido", std::nullopt},
      {"perfecto seguimos con la siguiente parte", std::nullopt},
  };
  // Streams the heard text so a failure names its row of the table.
  for (const Case& c : cases) EXPECT_EQ(detect_question(c.heard), c.question) << "heard: " << c.heard;
}

TEST(QuestionDetectorTest, NormalisesCaseAccentsPunctuationAndFillers) {
  const std::pair<std::string, std::string> cases[] = {
      {"  Um, WHAT's   your  NAME?! ", "what's your name"},
      {"¿Cómo estás, Ñandú?", "cómo estás ñandú"},
      {"I mean it’s, you know, fine…", "it's fine"},
      {"o sea, ÉL dijo que sí", "él dijo que sí"},
  };
  for (const auto& [heard, normal] : cases) EXPECT_EQ(normalize_utterance(heard), normal) << heard;
}

}  // namespace
}  // namespace quillbay::server::answers
