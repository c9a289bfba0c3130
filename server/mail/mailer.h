#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "common/result.h"
#include "config/config.h"

// Outgoing mail (verification codes, recovered PINs). The embedded default keeps every
// message in a Maildir outbox inside the data directory; a configured SMTP server sends
// them for real.
namespace quillbay::server::mail {

// One plain-text message. Texts are UTF-8; `to` is a bare address.
struct Message {
  std::string to;
  std::string subject;
  std::string text;
};

// Delivers messages. Implementations are safe to call from several threads at once.
class Mailer {
 public:
  virtual ~Mailer() = default;
  // Hands `message` on for delivery; a failure means it will not arrive. The error text
  // names the cause but never the message's contents.
  virtual Status send(const Message& message) = 0;
};

// The mailer the settings ask for: SMTP when `smtp_url` is set, else the Maildir outbox
// under `data_dir`/outbox (created owner-only).
Result<std::unique_ptr<Mailer>> make_mailer(const config::Config& config);

// The message as RFC 5322 text (headers, blank line, body) with `line_end` between lines:
// UTF-8 body sent as 8bit, the subject encoded when it is not ASCII.
std::string render(const Message& message, std::string_view from,
                   std::chrono::system_clock::time_point date, std::string_view line_end);

}  // namespace quillbay::server::mail
