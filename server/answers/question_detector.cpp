/*
 * Classifies a speech transcript as a question or not, in English and Spanish, and rebuilds the
 * question for display. Words are split into tokens that keep both the spoken form and a
 * lower-cased, punctuation-free form. Fillers are then dropped. normalize_utterance joins the
 * normalised forms, while detect_question skips lead-ins and tests the rest against phrase tables.
 * The tables are matched as whole words on normalised text, so entries must be lower case, keep
 * their accents and use single spaces.
 */
#include "answers/question_detector.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

namespace quillbay::server::answers {
namespace {

// One word of the utterance: as spoken (for display) and normalised (for matching).
struct Token {
  std::string raw;
  std::string norm;
};

// Lower-cases ASCII and the upper-case Latin-1 letters Spanish uses (two-byte UTF-8,
// C3 80..C3 9E except ×), turns typographic apostrophes into ', and drops punctuation.
std::string normalize_word(std::string_view word) {
  // Example: "WHAT's" gives "what's", "NAME?!" gives "name", and "'hi'" gives "hi". A word made
  // only of punctuation gives an empty string.
  std::string out;
  for (std::size_t i = 0; i < word.size(); ++i) {
    const auto c = static_cast<unsigned char>(word[i]);
    // Adding 0x20 to the second byte maps each such letter to its lower-case form, so É (C3 89)
    // becomes é (C3 A9). Both bytes are kept, so accents survive normalisation.
    if (c == 0xC3 && i + 1 < word.size()) {
      auto next = static_cast<unsigned char>(word[i + 1]);
      if (next >= 0x80 && next <= 0x9E && next != 0x97) next = static_cast<unsigned char>(next + 0x20);
      out.push_back(static_cast<char>(c));
      out.push_back(static_cast<char>(next));
      ++i;
    } else if (c == 0xC2 && i + 1 < word.size()) {
      ++i;  // ¿ ¡ « » and the like
    } else if (c == 0xE2 && i + 2 < word.size()) {
      // Only E2 80 99 becomes a plain apostrophe, so "it’s" matches tables written with "it's".
      // Every other E2 sequence is dropped whole.
      if (static_cast<unsigned char>(word[i + 1]) == 0x80 && static_cast<unsigned char>(word[i + 2]) == 0x99) {
        out.push_back('\'');
      }
      i += 2;  // ’ “ ” … —
    } else if (c >= 0x80 || std::isalnum(c) || c == '\'') {
      // Other bytes at or above 0x80 are copied unchanged. Only ASCII goes through tolower, and
      // ASCII punctuation other than the apostrophe is dropped.
      out.push_back(c < 0x80 ? static_cast<char>(std::tolower(c)) : static_cast<char>(c));
    }
  }
  while (!out.empty() && out.front() == '\'') out.erase(out.begin());
  while (!out.empty() && out.back() == '\'') out.pop_back();
  return out;
}

// Splits on ASCII whitespace only. The raw word keeps its punctuation for display, and a word that
// normalises to nothing, such as a lone "?", never becomes a token.
std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> tokens;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t\r\n", at);
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t\r\n", start), text.size());
    const std::string_view word = text.substr(start, end - start);
    if (std::string norm = normalize_word(word); !norm.empty()) tokens.push_back({std::string(word), norm});
    at = end;
  }
  return tokens;
}

constexpr std::string_view kFillers[] = {
    "um", "umm", "uh", "uhh", "uhm", "er", "erm", "ah", "ahh", "hmm", "hm", "mm", "mhm", "eh", "ehm", "em", "mmm"};
// Two-word fillers, removed wherever they stand.
constexpr std::string_view kFillerPairs[] = {"you know", "o sea", "i mean"};
// Words that often open a turn before the real question starts.
constexpr std::string_view kLeadIns[] = {
    "so", "okay", "ok", "okey", "well", "alright", "right", "and", "now", "great", "perfect", "good",
    "y", "bueno", "vale", "entonces", "ahora", "perfecto", "pues", "genial", "muy", "bien"};

// Complete follow-up questions, short as they are.
constexpr std::string_view kFollowUps[] = {
    "why", "why not", "how so", "how come", "such as", "like what", "for example", "for instance",
    "what else", "anything else", "and then", "then what", "what happened next", "can you elaborate",
    "could you elaborate", "elaborate", "go on", "what about you", "por qué", "por que", "por qué no",
    "cómo así", "como así", "qué más", "algo más", "como qué", "por ejemplo", "y luego", "y después",
    "y entonces", "puedes ampliar", "y tú"};

// Openings that make a question of what follows.
constexpr std::string_view kOpenings[] = {
    // English
    "what", "what's", "whats", "why", "how", "when", "where", "who", "whom", "whose", "which",
    "do you", "did you", "does", "have you", "has", "had you", "are you", "were you", "is there",
    "is it", "is that", "was there", "was it", "can you", "could you", "would you", "will you",
    "should", "shall", "may i", "tell me", "tell us", "describe", "walk me through",
    "walk us through", "explain", "give me", "give us", "share", "talk me through", "talk about",
    "talk to me about", "help me understand", "i'd like to hear", "i'd like to know",
    "i would like to hear", "i would like to know", "i want to hear", "i want to know",
    "let's talk about", "imagine", "suppose", "say you", "if you were", "if you had",
    "if you could", "in your opinion", "any questions",
    // Spanish
    "qué", "que", "por qué", "cómo", "como", "cuándo", "cuando", "dónde", "donde", "adónde", "quién",
    "quiénes", "cuál", "cual", "cuáles", "cuales", "cuánto", "cuánta", "cuántos", "cuántas",
    "puedes", "podrías", "podrias", "tienes", "tuviste", "eres", "estás", "sabes", "conoces",
    "crees", "consideras", "cuéntame", "cuentame", "cuéntanos", "cuentanos", "háblame", "hablame",
    "háblanos", "descríbeme", "describeme", "explica", "explícame", "explicame", "dime",
    "me gustaría", "me gustaria", "me puedes", "me podrías", "imagina", "supongamos", "si tuvieras"};

// Openings that are exclamations or statements despite their first word.
constexpr std::string_view kFalseOpenings[] = {
    "what a", "what an", "how nice", "how interesting", "how great", "how cool", "how lovely",
    "who knows", "what i", "what we", "when i", "when we", "where i", "which is", "which was",
    "how i", "qué bien", "que bien", "qué bueno", "que bueno", "qué interesante", "que interesante",
    "como te decía", "como te comenté", "como sabes", "cuando yo", "como dije"};

// Cues that mark a question even after a preamble ("given your background, what would you…").
constexpr std::string_view kInnerCues[] = {
    "tell me about", "tell me how", "tell me why", "tell me what", "tell us about", "can you",
    "could you", "would you", "what would you", "how would you", "what do you", "how do you",
    "why do you", "why did you", "what did you", "how did you", "what are your", "what is your",
    "what's your", "do you have", "have you ever", "walk me through", "i'd like to hear",
    "i'm curious", "wondering if", "cuéntame", "cuentame", "háblame", "hablame", "me gustaría saber",
    "podrías", "puedes contarme", "qué harías", "cómo harías", "cuál es", "cuáles son",
    "tienes experiencia"};

// Words a finished question does not end with: the speaker paused mid-sentence
// ("tell me about…", "cuéntame sobre…") and the rest is still to come.
constexpr std::string_view kDanglingEnds[] = {
    "the", "a", "an", "about", "with", "and", "or", "your", "my", "their", "our", "into", "from",
    "el", "la", "los", "las", "un", "una", "de", "del", "sobre", "con", "y", "o", "tu", "tus", "mi", "su"};

// Matches on a word boundary: "what" opens "what would you" but not "whatever you".
bool has_prefix(const std::string& text, std::string_view phrase) {
  return text.size() >= phrase.size() && text.compare(0, phrase.size(), phrase) == 0 &&
         (text.size() == phrase.size() || text[phrase.size()] == ' ');
}

// Tries every occurrence, not only the first. In "scan you can you", the "can you" at index 1
// follows 's' and is skipped, and the later one matches.
bool contains_phrase(const std::string& text, std::string_view phrase) {
  for (std::size_t at = text.find(phrase); at != std::string::npos; at = text.find(phrase, at + 1)) {
    const bool starts = at == 0 || text[at - 1] == ' ';
    const bool ends = at + phrase.size() == text.size() || text[at + phrase.size()] == ' ';
    if (starts && ends) return true;
  }
  return false;
}

template <std::size_t N>
bool any_prefix(const std::string& text, const std::string_view (&phrases)[N]) {
  return std::any_of(std::begin(phrases), std::end(phrases),
                     [&](std::string_view p) { return has_prefix(text, p); });
}

// Single fillers are tested first. A pair is judged on two adjacent input tokens and skips both,
// so "you um know" keeps "you" and "know".
std::vector<Token> without_fillers(std::vector<Token> tokens) {
  std::vector<Token> kept;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (std::find(std::begin(kFillers), std::end(kFillers), tokens[i].norm) != std::end(kFillers)) continue;
    if (i + 1 < tokens.size()) {
      const std::string pair = tokens[i].norm + " " + tokens[i + 1].norm;
      if (std::find(std::begin(kFillerPairs), std::end(kFillerPairs), pair) != std::end(kFillerPairs)) {
        ++i;
        continue;
      }
    }
    kept.push_back(std::move(tokens[i]));
  }
  return kept;
}

std::string join_norm(const std::vector<Token>& tokens, std::size_t from = 0) {
  std::string out;
  for (std::size_t i = from; i < tokens.size(); ++i) {
    if (!out.empty()) out += ' ';
    out += tokens[i].norm;
  }
  return out;
}

// "what would you do" → "What would you do?"; keeps the speaker's own "?" and "¿".
std::string display_text(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& token : tokens) {
    if (!out.empty()) out += ' ';
    out += token.raw;
  }
  // Only an ASCII lower-case first byte is raised, so an opening "¿" or an accented first letter
  // stays as spoken.
  if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  while (!out.empty() && std::string_view(".,;:!").find(out.back()) != std::string_view::npos) out.pop_back();
  // Trailing ASCII .,;:! are removed before "?" is added, so "style." becomes "style?" and a
  // spoken "?" is not doubled.
  if (out.empty() || out.back() != '?') out += '?';
  return out;
}

}  // namespace

std::string normalize_utterance(std::string_view utterance) {
  return join_norm(without_fillers(tokenize(utterance)));
}

std::optional<std::string> detect_question(std::string_view utterance) {
  const std::vector<Token> tokens = without_fillers(tokenize(utterance));
  if (tokens.empty()) return std::nullopt;
  // Skip the lead-ins to find where the speaker really starts.
  std::size_t first = 0;
  // Stops before the last token, so an utterance made only of lead-ins still has a body. "muy bien
  // gracias" leaves "gracias", one word, which no rule accepts.
  while (first + 1 < tokens.size() &&
         std::find(std::begin(kLeadIns), std::end(kLeadIns), tokens[first].norm) != std::end(kLeadIns)) {
    ++first;
  }
  const std::string body = join_norm(tokens, first);
  const std::size_t words = tokens.size() - first;
  // Read from the raw utterance because "?" and "¿" never reach the normalised tokens.
  const bool asked = utterance.find('?') != std::string_view::npos ||
                     utterance.find("\xC2\xBF") != std::string_view::npos;  // ¿

  // Taken from the last token of the whole utterance. A trailing article or preposition means the
  // sentence was cut by a pause.
  const bool dangling =
      std::find(std::begin(kDanglingEnds), std::end(kDanglingEnds), tokens.back().norm) != std::end(kDanglingEnds);
  bool question = false;
  // An exact follow-up wins whatever its length or ending: "uh how so" leaves the body "how so"
  // and is shown as "How so?".
  if (std::find(std::begin(kFollowUps), std::end(kFollowUps), body) != std::end(kFollowUps)) {
    question = true;
  } else if (asked && words >= 2) {
    // A spoken question mark needs two body words, so a lone "what?" is rejected.
    question = true;
  } else if (words >= 3 && !dangling) {
    // Openings must start the body and must not be a listed false opening. "what a great answer"
    // matches both "what" and "what a", so it fails this test; with four words it then needs an
    // inner cue, which it lacks. Inner cues may sit anywhere, as in "given your background … what
    // would you change here".
    question = (any_prefix(body, kOpenings) && !any_prefix(body, kFalseOpenings)) ||
               (words >= 4 && std::any_of(std::begin(kInnerCues), std::end(kInnerCues),
                                          [&](std::string_view cue) { return contains_phrase(body, cue); }));
  }
  if (!question) return std::nullopt;
  // Display uses all tokens, lead-ins included, so "um so uh tell me…" is shown starting "So tell
  // me".
  return display_text(tokens);
}

}  // namespace quillbay::server::answers
