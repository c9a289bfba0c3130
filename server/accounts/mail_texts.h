#pragma once

#include <string_view>

#include "mail/mailer.h"

// The account mails, in Spanish (the product's default language) and then in English,
// since the server does not know which language the reader chose.
namespace quillbay::server::accounts {

// The verification code mail; `minutes` is how long the code stays valid.
mail::Message verification_mail(std::string_view to, std::string_view first_name,
                                std::string_view code, int minutes);

// The mail carrying a newly drawn PIN after a recovery request.
mail::Message recovered_pin_mail(std::string_view to, std::string_view first_name,
                                 std::string_view pin);

}  // namespace quillbay::server::accounts
