/*
 * Tests the extractor end to end against the real helper at QUILLBAY_PDF_TEXT_HELPER, using PDFs
 * built in memory. tiny_pdf writes a minimal one-page document with exact byte offsets, and each
 * test writes its input into the fixture's temporary folder. The cases cover the text path, the
 * failure answers for non-PDF input, the kills at the wall-time and output limits, and a missing
 * helper.
 */
#include "profiles/pdf_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "storage/test_support.h"

namespace quillbay::server::profiles {
namespace {

// A one-page PDF showing `line` in Helvetica, with a correct cross-reference table.
std::string tiny_pdf(const std::string& line) {
  // Places the text at 72,720 points on a 612 by 792 page; line goes into a PDF literal string
  // unescaped, so it must not contain parentheses or backslashes.
  const std::string content = "BT /F1 12 Tf 72 720 Td (" + line + ") Tj ET";
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R "
      "/Resources << /Font << /F1 5 0 R >> >> >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"};
  std::string pdf = "%PDF-1.4\n";
  std::vector<std::size_t> offsets;
  // Object numbers are index + 1, so "1 0 obj" is the catalog that the trailer's /Root names.
  for (std::size_t i = 0; i < std::size(objects); ++i) {
    // Each offset is taken before its object is appended, because the cross-reference table needs
    // the byte where each object starts.
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const std::size_t xref = pdf.size();
  // Six entries: the required free entry for object 0 followed by the five objects, matching /Size
  // 6 in the trailer.
  pdf += "xref\n0 6\n0000000000 65535 f \n";
  for (std::size_t offset : offsets) {
    char entry[32];
    // Each entry is exactly 20 bytes: a 10-digit offset, a space, a 5-digit generation, a space,
    // the type and a two-byte line end (space plus newline).
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += entry;
  }
  // startxref gives the byte offset of the word xref, captured before the table was appended.
  pdf += "trailer\n<< /Size 6 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

class PdfTextTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = dir_.path() / name;
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before its path is returned. Each case reuses the same name and so replaces the
    // previous case's file.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  storage::TempDir dir_;
};

TEST_F(PdfTextTest, ReadsTextOrSaysWhyNot) {
  struct Case {
    std::string what;
    std::string bytes;
    PdfTextResult expected;
  };
  const Case cases[] = {
      {"a PDF", tiny_pdf("Senior Backend Engineer"), std::string("Senior Backend Engineer\n")},
      {"plain text", "Senior Backend Engineer\n", PdfTextFailure::kUnreadable},
      {"empty file", "", PdfTextFailure::kUnreadable},
      {"a PDF header and nothing else", "%PDF-1.7\n%%EOF\n", PdfTextFailure::kUnreadable},
  };
  // Default limits. The cases run one after another, so the single slot from max_concurrent 1 is
  // always free and kBusy cannot appear.
  const PdfTextExtractor extractor(QUILLBAY_PDF_TEXT_HELPER, {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PdfTextResult got = extractor.extract(write("in.pdf", c.bytes));
    if (const auto* text = std::get_if<std::string>(&got)) {
      // poppler ends a page's text with a line break; keep the comparison on the words.
      ASSERT_TRUE(std::holds_alternative<std::string>(c.expected));
      // Drops trailing newlines and form feeds and adds one newline, so both "Senior Backend
      // Engineer\n\f" and "Senior Backend Engineer" compare equal to the expected value.
      EXPECT_EQ(text->substr(0, text->find_last_not_of("\n\f") + 1) + "\n",
                std::get<std::string>(c.expected));
    } else {
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST_F(PdfTextTest, LimitsEndTheChild) {
  const auto pdf = write("in.pdf", tiny_pdf("words"));
  // No time at all, or room for one byte of text: the child is killed, not waited for.
  const PdfTextExtractor no_time(QUILLBAY_PDF_TEXT_HELPER,
                                 {.wall_time = std::chrono::milliseconds(0)});
  // A wall time of 0 ends the read loop before its first poll, so the child is killed however
  // quickly it would have answered.
  EXPECT_EQ(no_time.extract(pdf), PdfTextResult(PdfTextFailure::kTooComplex));
  // A one-byte cap is exceeded by the first read of "words".
  const PdfTextExtractor no_room(QUILLBAY_PDF_TEXT_HELPER, {.max_text_bytes = 1});
  EXPECT_EQ(no_room.extract(pdf), PdfTextResult(PdfTextFailure::kTooComplex));
}

TEST_F(PdfTextTest, MissingHelperIsAnInstallationFault) {
  // A missing executable comes back either as a spawn error or as a child exiting with 127;
  // run_helper answers kUnavailable for both.
  const PdfTextExtractor extractor(dir_.path() / "no-such-helper", {});
  EXPECT_EQ(extractor.extract(write("in.pdf", tiny_pdf("x"))),
            PdfTextResult(PdfTextFailure::kUnavailable));
}

}  // namespace
}  // namespace quillbay::server::profiles
