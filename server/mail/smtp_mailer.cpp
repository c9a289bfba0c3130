/*
 * Sends each message over SMTP with libcurl, using a fresh easy handle per send. The constructor
 * derives the envelope sender from the From setting and runs libcurl's global initialisation once
 * per process. send renders the message with \r\n line ends and lets libcurl pull it through
 * read_upload from a view over that text. A failed transfer becomes an error carrying libcurl's
 * description of the code.
 */
#include "mail/smtp_mailer.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace quillbay::server::mail {
namespace {

constexpr long kConnectTimeoutSeconds = 10;
constexpr long kTimeoutSeconds = 30;

// "Name <a@b.c>" → "<a@b.c>"; a bare address gets its angle brackets.
std::string angle_address(const std::string& from) {
  // rfind takes the last brackets, so "Quill <q@x>" gives "<q@x>". Without a correctly ordered
  // pair, the whole string is wrapped.
  const auto open = from.rfind('<');
  const auto close = from.rfind('>');
  if (open != std::string::npos && close != std::string::npos && open < close) {
    return from.substr(open, close - open + 1);
  }
  return "<" + from + ">";
}

struct Upload {
  std::string_view remaining;
};

std::size_t read_upload(char* buffer, std::size_t size, std::size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  // Copies at most the buffer libcurl offers. Returning 0 once nothing remains ends the upload.
  const std::size_t n = std::min(size * count, upload->remaining.size());
  std::memcpy(buffer, upload->remaining.data(), n);
  upload->remaining.remove_prefix(n);
  return n;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

SmtpMailer::SmtpMailer(Options options)
    : options_(std::move(options)), envelope_from_(angle_address(options_.from)) {
  // Not thread-safe itself: done once, before any request thread can send.
  static std::once_flag initialised;
  std::call_once(initialised, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Status SmtpMailer::send(const Message& message) {
  // The deleters free the handle and the recipient list on every return path, after
  // curl_easy_perform is done with upload and text.
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return Error{"smtp: cannot create a transfer"};
  const std::string text =
      render(message, options_.from, std::chrono::system_clock::now(), "\r\n");
  Upload upload{text};
  // The envelope recipient is the bare to address in angle brackets, passed as a one-element list.
  const std::string recipient = "<" + message.to + ">";
  std::unique_ptr<curl_slist, ListDeleter> recipients(curl_slist_append(nullptr, recipient.c_str()));
  if (!recipients) return Error{"smtp: out of memory"};

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, options_.url.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, envelope_from_.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_READFUNCTION, read_upload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  // NOSIGNAL stops libcurl from using signals for its timeouts, which matters when several request
  // threads send at once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
  // Connecting is bounded at 10 seconds and the whole transfer at 30.
  curl_easy_setopt(c, CURLOPT_TIMEOUT, kTimeoutSeconds);
  if (!options_.username.empty()) {
    curl_easy_setopt(c, CURLOPT_USERNAME, options_.username.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, options_.password.c_str());
    // Credentials never travel unencrypted.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
  } else {
    // Without credentials, STARTTLS is used when the server offers it; otherwise the message goes
    // unencrypted.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
  }
  const CURLcode result = curl_easy_perform(c);
  if (result != CURLE_OK) return Error{std::string("smtp: ") + curl_easy_strerror(result)};
  return {};
}

}  // namespace quillbay::server::mail
