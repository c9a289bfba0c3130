#pragma once

#include <cstdint>
#include <string_view>

// The packages of prepaid minutes on sale. Prices are in US cents, the one currency sold.
namespace quillbay::server::payments {

struct Plan {
  std::string_view id;
  std::int64_t seconds;
  std::int64_t price_cents;
};

inline constexpr std::string_view kCurrency = "USD";

inline constexpr Plan kPlans[] = {
    {"plan-30min", 30 * 60, 300},
    {"plan-60min", 60 * 60, 500},
    {"plan-120min", 120 * 60, 900},
};

// The plan with this id, or null.
constexpr const Plan* find_plan(std::string_view id) {
  for (const Plan& plan : kPlans)
    if (plan.id == id) return &plan;
  return nullptr;
}

}  // namespace quillbay::server::payments
