#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "mail/mailer.h"

namespace quillbay::server::mail {

// Writes each message as one file into a Maildir (`tmp/`, then renamed into `new/`), the
// directories mode 0700 and the files 0600, since they hold codes and PINs. File names
// sort in the order the messages were written.
class MaildirMailer : public Mailer {
  class Key {
    friend class MaildirMailer;
    Key() = default;
  };

 public:
  // Creates the Maildir at `dir` when missing.
  static Result<std::unique_ptr<MaildirMailer>> open(const std::filesystem::path& dir,
                                                     std::string from);

  MaildirMailer(Key /*only open()*/, std::filesystem::path dir, std::string from)
      : dir_(std::move(dir)), from_(std::move(from)) {}

  Status send(const Message& message) override;

 private:
  const std::filesystem::path dir_;
  const std::string from_;
  std::atomic<std::uint64_t> sequence_{0};  // makes names written in the same microsecond unique
};

// The newest message in the Maildir at `dir` (addressed to `to`, case-insensitively, when
// given); nullopt when there is none.
Result<std::optional<std::string>> newest_message(const std::filesystem::path& dir,
                                                  const std::optional<std::string>& to);

}  // namespace quillbay::server::mail
