#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// The rules an account's fields follow. The interface checks the same rules as the user
// types; the server checks them again because any client can call it.
namespace quillbay::server::accounts {

inline constexpr std::size_t kPinLength = 4;
inline constexpr std::size_t kCodeLength = 3;
inline constexpr std::size_t kNameMinLength = 2;
inline constexpr std::size_t kNameMaxLength = 50;

// The address lower-cased, when it is "<user>@<domain>" with `domain` (lower-case) and a
// user part that starts with a letter and holds letters, digits and single dots between
// them (at most 64 characters); nullopt otherwise.
std::optional<std::string> normalize_email(std::string_view address, std::string_view domain);

// Exactly kPinLength ASCII digits.
bool is_valid_pin(std::string_view pin);

// Exactly kCodeLength ASCII digits.
bool is_valid_code(std::string_view code);

// Why `name` is not an acceptable first or last name (`label` is how the message calls
// it), or nullopt when it is: valid UTF-8 without control characters, kNameMinLength to
// kNameMaxLength characters counted as typed, spaces included.
std::optional<std::string> name_problem(std::string_view name, std::string_view label);

}  // namespace quillbay::server::accounts
