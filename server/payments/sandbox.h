#pragma once

#include <functional>
#include <string>

#include "http/router.h"
#include "payments/provider.h"
#include "storage/database.h"

// The embedded payment provider: a checkout page served by this server, showing the plan
// and its price with Approve and Reject buttons. No money moves; it is what the payment
// window shows in local use and in tests. A checkout is reached by an unguessable token,
// not by the transaction id, and its first decision is final.
namespace quillbay::server::payments {

class SandboxProvider : public PaymentProvider {
 public:
  // `database` must outlive the provider and the routes it registers.
  explicit SandboxProvider(storage::Database& database) : database_(database) {}

  std::string name() const override { return "sandbox"; }
  Result<Checkout> create_checkout(const CheckoutRequest& request) override;
  Result<ProviderPayment> fetch_payment(const std::string& transaction_id) override;

  // Called with a transaction id after its checkout was decided, as a real provider's
  // notification would be.
  using DecisionListener = std::function<void(const std::string& transaction_id)>;

  // Registers GET /payments/sandbox/{token} (the page) and POST
  // /payments/sandbox/{token}/approve and …/reject. No sign-in: the payment window has no
  // credentials, the token is the capability.
  void add_routes(http::Router& router, DecisionListener on_decided);

 private:
  storage::Database& database_;
};

}  // namespace quillbay::server::payments
