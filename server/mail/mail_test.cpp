/*
 * Checks mail rendering and the Maildir outbox together. render is tested for header lines,
 * subject encoding, line-end conversion and stripped header breaks. MaildirMailer::open and send
 * then fill a temporary outbox that newest_message reads back. The Maildir test relies on send
 * naming files so that a later message sorts after an earlier one, and on newest_message comparing
 * recipients case-insensitively.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "mail/maildir_mailer.h"
#include "mail/mailer.h"
#include "storage/test_support.h"

namespace quillbay::server::mail {
namespace {

TEST(MailTest, RendersHeadersAndBodyWithTheGivenLineEnds) {
  const auto date = std::chrono::system_clock::time_point(std::chrono::seconds(1700000000));
  const Message message{.to = "ana@gmail.com", .subject = "Código", .text = "Hola\nAdiós\r\n"};
  // The body mixes a bare \n and a \r\n ending, and both must come out as the given \r\n. The
  // non-ASCII subject must be wrapped as a base64 UTF-8 encoded word.
  const std::string text = render(message, "Quillbay <q@example.org>", date, "\r\n");
  for (std::string_view line :
       {"From: Quillbay <q@example.org>\r\n", "To: ana@gmail.com\r\n",
        "Subject: =?UTF-8?B?Q8OzZGlnbw==?=\r\n", "Date: Tue, 14 Nov 2023 22:13:20 +0000\r\n",
        "Content-Type: text/plain; charset=UTF-8\r\n", "\r\n\r\nHola\r\nAdiós\r\n"}) {
    // find is used rather than comparing the whole text, because the Message-ID header is random.
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  // The body's final \r\n appears once, not doubled, because render drops the \r before appending
  // its own line end.
  EXPECT_TRUE(text.ends_with("Adiós\r\n"));

  // Line breaks in a header value cannot add headers.
  const Message injected{.to = "ana@gmail.com\r\nBcc: eve@evil.test", .subject = "Hi", .text = ""};
  const std::string plain = render(injected, "q@example.org", date, "\n");
  // Both breaks are removed, so the injected text stays inside the To value on a single line.
  EXPECT_NE(plain.find("To: ana@gmail.comBcc: eve@evil.test\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("Subject: Hi\n"), std::string::npos);
}

TEST(MailTest, MaildirKeepsMessagesPrivateAndFindsTheNewest) {
  storage::TempDir dir;
  const auto outbox = dir.path() / "outbox";
  auto mailer = MaildirMailer::open(outbox, "q@example.org");
  ASSERT_TRUE(mailer) << mailer.error();

  // Right after open the outbox exists but is empty, so the result is a success holding nullopt
  // rather than an error.
  auto none = newest_message(outbox, std::nullopt);
  ASSERT_TRUE(none) << none.error();
  EXPECT_FALSE(*none);

  for (const auto& [to, text] : {std::pair{"ana@gmail.com", "first"},
                                 std::pair{"bob@gmail.com", "second"},
                                 std::pair{"ana@gmail.com", "third"},
                                 std::pair{"bob@gmail.com", "fourth"}}) {
    // The sends alternate recipients, so the newest message for each address differs from the
    // overall newest.
    ASSERT_TRUE((*mailer)->send({.to = to, .subject = "s", .text = text}));
  }

  struct stat info {};
  // The empty name checks the outbox directory itself, beside the three subdirectories open
  // creates.
  for (const char* sub : {"", "tmp", "new", "cur"}) {
    ASSERT_EQ(::stat((outbox / sub).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << sub;
  }
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(outbox / "new")) {
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ++files;
  }
  EXPECT_EQ(files, 4u);
  // Each file is renamed out of tmp after it is written, so nothing may remain there.
  EXPECT_TRUE(std::filesystem::is_empty(outbox / "tmp"));

  struct Case {
    std::optional<std::string> to;
    std::optional<std::string> body;
  };
  // Expected newest bodies: no filter gives the last one sent, "ANA" matches "ana" because both
  // sides are lowercased, and an address never written to yields nullopt.
  const Case cases[] = {{std::nullopt, "fourth"},
                        {"ana@gmail.com", "third"},
                        {"ANA@gmail.com", "third"},
                        {"carol@gmail.com", std::nullopt}};
  for (const Case& c : cases) {
    auto newest = newest_message(outbox, c.to);
    ASSERT_TRUE(newest) << newest.error();
    if (!c.body) {
      EXPECT_FALSE(*newest);
      continue;
    }
    ASSERT_TRUE(*newest);
    // With \n line ends, the blank line after the headers sits directly before each of these
    // single-line bodies, and the body ends with one \n.
    EXPECT_TRUE((*newest)->ends_with("\n\n" + *c.body + "\n")) << **newest;
  }
}

TEST(MailTest, AMissingOutboxIsAnError) {
  storage::TempDir dir;
  // The outbox was never created, so reading its new subdirectory fails and the error names the
  // path.
  auto newest = newest_message(dir.path() / "nowhere", std::nullopt);
  ASSERT_FALSE(newest);
  EXPECT_NE(newest.error().find("nowhere"), std::string::npos);
}

}  // namespace
}  // namespace quillbay::server::mail
