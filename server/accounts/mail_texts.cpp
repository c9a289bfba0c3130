/*
 * Builds the verification and recovered-PIN mails, each with one subject and a body of the Spanish
 * text, a separator, then the English text.
 */
#include "accounts/mail_texts.h"

#include <string>

namespace quillbay::server::accounts {

mail::Message verification_mail(std::string_view to, std::string_view first_name,
                                std::string_view code, int minutes) {
  // The views are copied into strings once so that they can be joined with + and reused in both
  // languages.
  const std::string name(first_name);
  // Example: 15 minutes appears as "15" in both sentences.
  const std::string m = std::to_string(minutes);
  const std::string c(code);
  return {
      .to = std::string(to),
      .subject = "Tu código de verificación de Quillbay / Your Quillbay verification code",
      .text = "Hola " + name + ",\n\n"
              "Tu código de verificación de Quillbay es: " + c + "\n"
              "Caduca en " + m + " minutos. Si no creaste una cuenta en Quillbay, ignora este "
              "mensaje.\n\n"
              "---\n\n"
              "Hi " + name + ",\n\n"
              "Your Quillbay verification code is: " + c + "\n"
              "It expires in " + m + " minutes. If you did not create a Quillbay account, ignore "
              "this message.\n",
  };
}

// Unlike the verification mail, this one states no time limit; the PIN appears in both halves.
mail::Message recovered_pin_mail(std::string_view to, std::string_view first_name,
                                 std::string_view pin) {
  const std::string name(first_name);
  const std::string p(pin);
  return {
      .to = std::string(to),
      .subject = "Tu nuevo PIN de Quillbay / Your new Quillbay PIN",
      .text = "Hola " + name + ",\n\n"
              "Pediste recuperar tu PIN. Tu nuevo PIN de Quillbay es: " + p + "\n"
              "El PIN anterior ya no sirve. Si no lo pediste tú, inicia sesión con este PIN.\n\n"
              "---\n\n"
              "Hi " + name + ",\n\n"
              "You asked to recover your PIN. Your new Quillbay PIN is: " + p + "\n"
              "The previous PIN no longer works. If you did not ask for this, sign in with this "
              "PIN.\n",
  };
}

}  // namespace quillbay::server::accounts
