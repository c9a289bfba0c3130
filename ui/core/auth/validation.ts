// Form rules of the sign-in, registration and PIN-recovery forms. The messages are fixed Spanish
// texts, shown in both interface languages.
import * as z from "zod/mini";
import { env } from "@/core/config/env";

export const AUTH_VALIDATION = {
  EMAIL_DOMAIN: env.emailDomain,
  PIN_LENGTH: 4,
  OTP_LENGTH: 3,
  NAME_MIN_LENGTH: 2,
  NAME_MAX_LENGTH: 50,
} as const;

export const OTP_RESEND_COOLDOWN_SECONDS = 60;
export const MILLISECONDS_PER_SECOND = 1000;
/** How long the PIN-recovery page shows its success before returning to sign-in. */
export const RECOVER_PIN_REDIRECT_DELAY_MS = 1200;

export const VALIDATION_MESSAGES = {
  EMAIL_REQUIRED: "El correo es requerido",
  EMAIL_PATTERN:
    "Solo letras, números y un punto. Debe comenzar con una letra y no tener puntos consecutivos",
  PIN_REQUIRED: "El PIN es requerido",
  PIN_FORMAT: "La contraseña debe ser un código de 4 números",
  FIRST_NAME_REQUIRED: "El nombre es requerido",
  FIRST_NAME_MIN: "El nombre debe tener al menos 2 caracteres",
  FIRST_NAME_MAX: "El nombre no puede exceder 50 caracteres",
  LAST_NAME_REQUIRED: "El apellido es requerido",
  LAST_NAME_MIN: "El apellido debe tener al menos 2 caracteres",
  LAST_NAME_MAX: "El apellido no puede exceder 50 caracteres",
} as const;

/** Accessible names of the PIN visibility button (not translated). */
export const PIN_VISIBILITY_LABELS = { SHOW: "Mostrar PIN", HIDE: "Ocultar PIN" } as const;

/** Starts with a letter; letters, digits and single dots between them. */
const GMAIL_PART_PATTERN = /^[a-zA-Z](?:[a-zA-Z0-9]*(?:\.[a-zA-Z0-9]+)*)?$/;

/** What the Gmail field stores for an edit: trimmed, lower case, cut at the first "@". */
export function normalizeGmailPart(input: string): string {
  return input.trim().toLowerCase().split("@", 1)[0] ?? "";
}

export function fullEmail(gmailPart: string): string {
  return `${gmailPart}@${AUTH_VALIDATION.EMAIL_DOMAIN}`;
}

const gmailPart = z
  .string()
  .check(
    z.minLength(1, VALIDATION_MESSAGES.EMAIL_REQUIRED),
    z.regex(GMAIL_PART_PATTERN, VALIDATION_MESSAGES.EMAIL_PATTERN),
  );

const pin = z
  .string()
  .check(
    z.minLength(1, VALIDATION_MESSAGES.PIN_REQUIRED),
    z.regex(/^\d{4}$/, VALIDATION_MESSAGES.PIN_FORMAT),
  );

function name(required: string, min: string, max: string) {
  return z
    .string()
    .check(
      z.minLength(1, required),
      z.minLength(AUTH_VALIDATION.NAME_MIN_LENGTH, min),
      z.maxLength(AUTH_VALIDATION.NAME_MAX_LENGTH, max),
    );
}

export const signInSchema = z.object({ gmail: gmailPart, pin });

export const registerSchema = z.object({
  firstName: name(
    VALIDATION_MESSAGES.FIRST_NAME_REQUIRED,
    VALIDATION_MESSAGES.FIRST_NAME_MIN,
    VALIDATION_MESSAGES.FIRST_NAME_MAX,
  ),
  lastName: name(
    VALIDATION_MESSAGES.LAST_NAME_REQUIRED,
    VALIDATION_MESSAGES.LAST_NAME_MIN,
    VALIDATION_MESSAGES.LAST_NAME_MAX,
  ),
  gmail: gmailPart,
  pin,
});

export const recoverPinSchema = z.object({ gmail: gmailPart });

export type SignInValues = z.infer<typeof signInSchema>;
export type RegisterValues = z.infer<typeof registerSchema>;
export type RecoverPinValues = z.infer<typeof recoverPinSchema>;
