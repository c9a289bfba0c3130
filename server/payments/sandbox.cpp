/*
 * Implements PaymentProvider with a checkout kept in the same database. Each transaction gets one
 * sandbox_checkouts row with a random token, which is the path key of its page and, cut to eight
 * characters, the provider reference. While the decision is PENDING, the buyer's page shows the
 * plan and price with approve and reject buttons. The POST routes record only the first decision,
 * then pass the transaction id to the listener given to add_routes. fetch_payment reports the
 * stored decision as the payment status, so a later refresh picks up the outcome.
 */
#include "payments/sandbox.h"

#include <spdlog/spdlog.h>

#include <cstdio>

#include "http/envelope.h"

namespace quillbay::server::payments {
namespace {

// Escapes the five characters HTML treats specially, including both quotes, since the token goes
// inside a quoted action attribute as well as into text.
std::string html_escaped(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string price_text(std::int64_t cents, const std::string& currency) {
  char text[48];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(cents / 100),
                static_cast<long long>(cents % 100));
  return std::string(text) + " " + currency;
}

// The joined checkout and transaction fields that one page needs.
struct CheckoutView {
  std::string transaction_id;
  std::string plan_id;
  std::int64_t seconds;
  std::int64_t amount_cents;
  std::string currency;
  std::string decision;
};

// Minutes are seconds divided by 60 in integer arithmetic, so 1800 shows as 30.
http::Response page(int status, const CheckoutView& view, const std::string& token) {
  const std::string escaped_token = html_escaped(token);
  std::string body =
      "<!doctype html><html lang=\"es\"><head><meta charset=\"utf-8\">"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
      "<title>Quillbay · Sandbox checkout</title><style>"
      "body{font-family:system-ui,sans-serif;background:#f4f4f5;margin:0;display:flex;"
      "min-height:100vh;align-items:center;justify-content:center}"
      "main{background:#fff;border-radius:12px;padding:32px;max-width:380px;width:100%;"
      "box-shadow:0 2px 12px #0002}h1{font-size:20px;margin:0 0 4px}"
      ".price{font-size:32px;font-weight:700;margin:16px 0}.muted{color:#71717a;font-size:13px}"
      "form{display:inline}button{font-size:15px;padding:10px 18px;border-radius:8px;"
      "border:0;cursor:pointer;margin:8px 8px 0 0}#approve{background:#16a34a;color:#fff}"
      "#reject{background:#e4e4e7}</style></head><body><main>"
      "<p class=\"muted\">Sandbox · no real payment</p>"
      "<h1 id=\"plan\">" +
      std::to_string(view.seconds / 60) + " minutos · " + html_escaped(view.plan_id) +
      "</h1>"
      "<div class=\"price\" id=\"price\">" +
      html_escaped(price_text(view.amount_cents, view.currency)) +
      "</div><p class=\"muted\">Transacción <code id=\"transaction\">" +
      html_escaped(view.transaction_id) + "</code></p>";
  // Buttons appear only while PENDING. After a decision the page shows the outcome instead, so
  // reloading a decided page offers no second choice.
  if (view.decision == "PENDING") {
    body += "<form method=\"post\" action=\"/payments/sandbox/" + escaped_token +
            "/approve\"><button id=\"approve\" type=\"submit\">Aprobar pago</button></form>"
            "<form method=\"post\" action=\"/payments/sandbox/" +
            escaped_token +
            "/reject\"><button id=\"reject\" type=\"submit\">Rechazar</button></form>";
  } else {
    // decision goes in unescaped. The table's CHECK limits it to PENDING, APPROVED and REJECTED,
    // and only the last two reach this branch.
    body += std::string("<p id=\"outcome\" data-status=\"") + view.decision + "\">" +
            (view.decision == "APPROVED" ? "Pago aprobado." : "Pago rechazado.") +
            " Puedes cerrar esta ventana.</p>";
  }
  body += "</main></body></html>";
  http::Response response;
  response.status = status;
  // The policy allows no scripts or outside resources, only inline styles, and lets forms post
  // only to this origin. no-referrer keeps the token-bearing address out of Referer headers, and
  // no-store keeps the page out of caches.
  response.headers = {{"Content-Type", "text/html; charset=utf-8"},
                      {"Cache-Control", "no-store"},
                      {"Content-Security-Policy",
                       "default-src 'none'; style-src 'unsafe-inline'; form-action 'self'"},
                      {"Referrer-Policy", "no-referrer"}};
  response.body = std::move(body);
  return response;
}

// Joins by token. An unknown token gives an empty optional, which the routes turn into 404.
Result<std::optional<CheckoutView>> read_checkout(storage::Connection& db,
                                                  const std::string& token) {
  auto rows = db.query(
      "SELECT t.id, t.plan_id, t.seconds_purchased, t.amount_cents, t.currency, c.decision"
      " FROM sandbox_checkouts c JOIN payment_transactions t ON t.id = c.transaction_id"
      " WHERE c.token = ?1",
      {token});
  if (!rows) return Error{"read checkout: " + rows.error()};
  if (rows->empty()) return std::optional<CheckoutView>();
  const auto& row = rows->front();
  return std::optional<CheckoutView>(
      CheckoutView{std::get<std::string>(row[0]), std::get<std::string>(row[1]),
                   std::get<std::int64_t>(row[2]), std::get<std::int64_t>(row[3]),
                   std::get<std::string>(row[4]), std::get<std::string>(row[5])});
}

}  // namespace

Result<Checkout> SandboxProvider::create_checkout(const CheckoutRequest& request) {
  auto lease = database_.acquire();
  // 24 random bytes give a 48-character hex token. Because transaction_id is UNIQUE, a second
  // checkout for the same transaction fails here.
  auto rows = lease->query(
      "INSERT INTO sandbox_checkouts (token, transaction_id)"
      " VALUES (lower(hex(randomblob(24))), ?1) RETURNING token",
      {request.transaction_id});
  if (!rows) return Error{"create sandbox checkout: " + rows.error()};
  const auto token = std::get<std::string>(rows->front()[0]);
  // The reference is sbx- followed by the token's first eight characters.
  return Checkout{request.base_url + "/payments/sandbox/" + token, "sbx-" + token.substr(0, 8)};
}

Result<ProviderPayment> SandboxProvider::fetch_payment(const std::string& transaction_id) {
  auto lease = database_.acquire();
  auto rows =
      lease->query("SELECT decision, payment_id FROM sandbox_checkouts WHERE transaction_id = ?1",
                   {transaction_id});
  if (!rows) return Error{"read sandbox checkout: " + rows.error()};
  // A transaction without a checkout is an error, which refresh passes to its caller.
  if (rows->empty()) return Error{"no sandbox checkout for " + transaction_id};
  ProviderPayment payment;
  payment.status = std::get<std::string>(rows->front()[0]);
  // payment_id is filled by the same update that records a decision. While the checkout is
  // PENDING, neither method nor id is reported.
  if (payment.status != "PENDING") {
    payment.payment_method = "sandbox_card";
    if (const auto* id = std::get_if<std::string>(&rows->front()[1]))
      payment.external_payment_id = *id;
  }
  return payment;
}

void SandboxProvider::add_routes(http::Router& router, DecisionListener on_decided) {
  router.add("GET", "/payments/sandbox/{token}", [this](const http::Request& request) {
    const std::string& token = request.path_params.at("token");
    auto lease = database_.acquire();
    auto view = read_checkout(*lease, token);
    if (!view) {
      spdlog::error("sandbox checkout failed error=\"{}\"", view.error());
      return http::error(500, "internal server error");
    }
    if (!*view) return http::error(404, "checkout not found");
    return page(200, **view, token);
  });
  for (const bool approve : {true, false}) {
    router.add(
        "POST", approve ? "/payments/sandbox/{token}/approve" : "/payments/sandbox/{token}/reject",
        [this, approve, on_decided](const http::Request& request) {
          const std::string& token = request.path_params.at("token");
          std::optional<CheckoutView> view;
          {
            auto lease = database_.acquire();
            // Only the first decision counts; a second press changes nothing.
            auto decided = lease->execute(
                "UPDATE sandbox_checkouts SET decision = ?2,"
                " payment_id = 'sbx-pay-' || lower(hex(randomblob(8))),"
                " decided_at = strftime('%Y-%m-%dT%H:%M:%fZ', 'now')"
                " WHERE token = ?1 AND decision = 'PENDING'",
                {token, std::string(approve ? "APPROVED" : "REJECTED")});
            // A failed update is wrapped as a failed read, so both paths share the error response
            // below.
            auto read = decided ? read_checkout(*lease, token)
                                : Result<std::optional<CheckoutView>>(Error{decided.error()});
            if (!read) {
              spdlog::error("sandbox decision failed error=\"{}\"", read.error());
              return http::error(500, "internal server error");
            }
            view = std::move(*read);
          }
          // view is empty when the token is unknown.
          if (!view) return http::error(404, "checkout not found");
          // Called after the lease scope has closed, on every press with a known token, repeats
          // included.
          on_decided(view->transaction_id);
          return page(200, *view, token);
        });
  }
}

}  // namespace quillbay::server::payments
