/*
 * Turns a Message into RFC 5322 text and picks the delivery backend. render strips line breaks
 * from header values and encodes a non-ASCII subject as a base64 UTF-8 encoded word. It also
 * stamps a UTC date and a random Message-ID, then rewrites the body so each line ends with the
 * caller's line_end. make_mailer initialises libsodium, which base64 and message_id call, before
 * returning the SMTP or Maildir mailer.
 */
#include "mail/mailer.h"

#include <sodium.h>

#include <ctime>

#include "mail/maildir_mailer.h"
#include "mail/smtp_mailer.h"

namespace quillbay::server::mail {
namespace {

// Header values come from our own texts and validated addresses; dropping line breaks
// anyway keeps a mistake from turning into injected headers.
std::string header_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

bool is_ascii(std::string_view text) {
  for (char c : text) {
    // A byte with the high bit set, as in every multi-byte UTF-8 sequence, makes the text
    // non-ASCII.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

std::string base64(std::string_view bytes) {
  // The encoded length counts a terminating NUL, which is dropped after encoding.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string rfc5322_date(std::chrono::system_clock::time_point date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm utc{};
  // gmtime_r yields UTC, which matches the fixed +0000 offset in the format string.
  gmtime_r(&seconds, &utc);
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &utc);
  return std::string(text, length);
}

std::string message_id() {
  unsigned char random[16];
  // 16 random bytes become 32 hex digits. sodium_bin2hex also writes a terminating NUL, hence the
  // extra byte in hex.
  randombytes_buf(random, sizeof random);
  char hex[sizeof random * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, random, sizeof random);
  return "<" + std::string(hex) + "@quillbay>";
}

}  // namespace

std::string render(const Message& message, std::string_view from,
                   std::chrono::system_clock::time_point date, std::string_view line_end) {
  // Line breaks are stripped before the ASCII test, so the encoded form carries none either.
  const std::string subject = header_value(message.subject);
  std::string out;
  const auto header = [&](std::string_view name, std::string_view value) {
    out.append(name).append(": ").append(value).append(line_end);
  };
  header("From", header_value(from));
  header("To", header_value(message.to));
  header("Subject", is_ascii(subject) ? subject : "=?UTF-8?B?" + base64(subject) + "?=");
  header("Date", rfc5322_date(date));
  header("Message-ID", message_id());
  header("MIME-Version", "1.0");
  header("Content-Type", "text/plain; charset=UTF-8");
  header("Content-Transfer-Encoding", "8bit");
  out.append(line_end);
  std::string_view body = message.text;
  // Splits on \n and drops one trailing \r per line, so \n and \r\n input both end with line_end.
  // For example, "a\r\nb" becomes "a" and "b", each followed by line_end. A body without a final
  // newline still gets one, and an empty body adds nothing after the blank line.
  while (!body.empty()) {
    const auto newline = body.find('\n');
    std::string_view line = body.substr(0, newline);
    if (line.ends_with('\r')) line.remove_suffix(1);
    out.append(line).append(line_end);
    body = newline == std::string_view::npos ? std::string_view{} : body.substr(newline + 1);
  }
  return out;
}

Result<std::unique_ptr<Mailer>> make_mailer(const config::Config& config) {
  if (sodium_init() < 0) return Error{"libsodium failed to initialise"};
  // An empty smtp_url selects the Maildir outbox.
  if (!config.smtp_url.empty()) {
    return std::unique_ptr<Mailer>(std::make_unique<SmtpMailer>(SmtpMailer::Options{
        .url = config.smtp_url,
        .from = config.mail_from,
        .username = config.smtp_username,
        .password = config.smtp_password,
    }));
  }
  // open creates only outbox and its subdirectories; serve prepares data_dir before the modules
  // are opened.
  auto maildir = MaildirMailer::open(config.data_dir / "outbox", config.mail_from);
  if (!maildir) return Error{maildir.error()};
  return std::unique_ptr<Mailer>(std::move(*maildir));
}

}  // namespace quillbay::server::mail
