/*
 * Checks and normalises a page-supplied address with libcurl's URL API, then opens it in a window
 * of its own. libcurl handles and strings are owned by unique_ptr with curl deleters.
 * open_payment_window runs parse, create, focus and show in that order and stops at the first
 * failure.
 */
#include "shell/payment_window.h"

#include <curl/curl.h>

#include <memory>

namespace quillbay::shell {

namespace {

struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlStringDeleter {
  void operator()(char* text) const { curl_free(text); }
};
using CurlString = std::unique_ptr<char, CurlStringDeleter>;

// The error code is not checked, so a part that cannot be read comes back as a null CurlString.
CurlString get_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  curl_url_get(url, part, &text, 0);
  return CurlString(text);
}

}  // namespace

PaymentAddress parse_payment_address(std::string_view text) {
  std::unique_ptr<CURLU, CurlUrlDeleter> url(curl_url());
  if (!url) return {{}, "Invalid URL: out of memory"};
  // libcurl needs a terminated string; the page's text may hold anything.
  const std::string input(text);
  // A std::string can hold a NUL, but c_str() would end the address at it, so such text is refused
  // outright.
  if (input.find('\0') != std::string::npos) return {{}, "Invalid URL: embedded NUL character"};
  // Any scheme parses (the address must be absolute); the check below picks the two we open.
  if (const CURLUcode code = curl_url_set(url.get(), CURLUPART_URL, input.c_str(), CURLU_NON_SUPPORT_SCHEME);
      code != CURLUE_OK) {
    return {{}, std::string("Invalid URL: ") + curl_url_strerror(code)};
  }
  const CurlString scheme = get_part(url.get(), CURLUPART_SCHEME);
  // A missing scheme counts as empty, which fails the http/https check.
  const std::string_view name = scheme ? scheme.get() : "";
  if (name != "http" && name != "https") {
    return {{}, "Invalid URL: only http and https addresses are opened, not " + std::string(name) + ":"};
  }
  const CurlString normalised = get_part(url.get(), CURLUPART_URL);
  if (!normalised) return {{}, "Invalid URL: out of memory"};
  return {normalised.get(), {}};
}

platform::CommandResult open_payment_window(platform::Desktop& desktop, std::string_view text) {
  using platform::CommandResult;
  PaymentAddress address = parse_payment_address(text);
  if (!address.error.empty()) return CommandResult::failure(std::move(address.error));

  auto [window, error] = desktop.create_external_window(
      {"payment_window", "Quillbay - Payment", std::move(address.url), 1200, 800});
  if (!window) return CommandResult::failure("Failed to create payment window: " + error);
  // Focus is requested before show. Each step's failure names that step in the message.
  if (auto failed = window->request(platform::FocusWindow{})) {
    return CommandResult::failure("Failed to focus payment window: " + *failed);
  }
  if (auto failed = window->request(platform::ShowWindow{})) {
    return CommandResult::failure("Failed to show payment window: " + *failed);
  }
  return CommandResult::success();
}

}  // namespace quillbay::shell
