#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

// The boundary to whoever takes the money. The embedded sandbox checkout implements it;
// a real payment provider's adapter can take its place without the rest changing.
namespace quillbay::server::payments {

// What the provider needs to open a checkout for one transaction.
struct CheckoutRequest {
  std::string transaction_id;
  std::string plan_id;
  std::int64_t seconds = 0;
  std::int64_t amount_cents = 0;
  std::string currency;
  std::string base_url;  // this server's address as the client reached it, no trailing slash
};

// An opened checkout: where to send the buyer, and the provider's own reference.
struct Checkout {
  std::string init_point;
  std::string reference;
};

// The provider's view of a transaction's payment. `status` is one of PENDING, APPROVED,
// REJECTED, CANCELLED, REFUNDED.
struct ProviderPayment {
  std::string status;
  std::optional<std::string> payment_method;       // words joined by underscores
  std::optional<std::string> external_payment_id;  // the provider's payment id
};

class PaymentProvider {
 public:
  virtual ~PaymentProvider() = default;

  // The name shown with each transaction.
  virtual std::string name() const = 0;

  // Opens a checkout for the transaction.
  virtual Result<Checkout> create_checkout(const CheckoutRequest& request) = 0;

  // The current state of the payment for transaction `transaction_id`.
  virtual Result<ProviderPayment> fetch_payment(const std::string& transaction_id) = 0;
};

}  // namespace quillbay::server::payments
