#pragma once

#include <string>
#include <string_view>

#include "platform/command_result.h"
#include "platform/desktop.h"

namespace quillbay::shell {

// An address the payment window may load, or why not (the whole failure message).
struct PaymentAddress {
  std::string url;    // normalised, when accepted
  std::string error;  // "Invalid URL: …", when refused
};

// Parses `text` as an absolute URL and accepts only http and https addresses: the address
// comes from the network, and a file: or javascript: address must never load in a window
// of ours.
PaymentAddress parse_payment_address(std::string_view text);

// Opens the checkout page `text` in the "payment_window" window (1200 × 800, no bridge),
// then focuses and shows it. Fails with the command's messages; a payment window that is
// still open makes a second one fail, because labels are unique. Any thread.
platform::CommandResult open_payment_window(platform::Desktop& desktop, std::string_view text);

}  // namespace quillbay::shell
