#pragma once

#include <string>

#include "mail/mailer.h"

namespace quillbay::server::mail {

// Sends through an SMTP server with libcurl: `url` is smtp://host[:port] (upgraded with
// STARTTLS when offered, and required to be when credentials are set) or
// smtps://host[:port]. One connection per message.
class SmtpMailer : public Mailer {
 public:
  struct Options {
    std::string url;
    std::string from;      // "Name <address>" or a bare address
    std::string username;  // empty: no authentication
    std::string password;
  };
  explicit SmtpMailer(Options options);

  Status send(const Message& message) override;

 private:
  const Options options_;
  const std::string envelope_from_;  // the bare address of options_.from
};

}  // namespace quillbay::server::mail
