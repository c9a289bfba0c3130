/** Backend paths, appended to the backend base URL. Parts in braces are filled in by `withParams`. */
export const API_ENDPOINTS = {
  AUTH: {
    LOGIN: "/auth/login",
    REGISTER: "/auth/register",
    RECOVER_PIN: "/auth/recover-pin",
  },
  USERS: {
    ME: "/users/me",
    UPDATE_ME: "/users/me",
    STATS: "/users/me/stats",
    VERIFY_OTP: "/users/me/verify-otp",
    RESEND_OTP: "/users/me/resend-otp",
    COMPLETE_ONBOARDING: "/users/me/onboarding",
  },
  PROFILES: {
    BASE: "/profiles",
    BY_ID: "/profiles/{id}",
  },
  PAYMENTS: {
    CREATE_PREFERENCE: "/payments/create-preference",
    HISTORY: "/payments/history",
    ERRORS: "/payments/errors",
    BY_ID: "/payments/{id}",
    SYNC: "/payments/{id}/sync",
  },
  SESSION_HISTORY: {
    BY_USER: "/api/session-history/user/{userId}",
    BY_ID: "/api/session-history/{id}",
    STATS: "/api/session-history/stats/{userId}",
  },
  INTERVIEW: {
    SESSIONS: "/api/interview/sessions/{param}",
    SESSION: "/api/interview/session/{id}",
    LOGS: "/api/interview/session/{id}/logs",
    STATS: "/api/interview/stats/{param}",
  },
  COMPANIES: {
    SEARCH: "/companies/search",
    CREATE: "/companies",
  },
} as const;

/** Fills the {name} parts of a catalogued path; values are URL-encoded. */
export function withParams(path: string, params: Record<string, string | number>): string {
  return path.replace(/\{(\w+)\}/g, (whole, name: string) => {
    const value = params[name];
    return value === undefined ? whole : encodeURIComponent(String(value));
  });
}

/** Backend error codes (the `message` of an error body) and the translation key shown for each. */
export const API_ERROR_TRANSLATIONS: Readonly<Record<string, string>> = {
  "errors.auth.invalid_credentials": "auth.errors.invalid_credentials",
  "errors.otp.resend_cooldown": "auth.otp.resend_in",
  "errors.pin_recovery.user_not_found": "auth.recover_pin.errors.user_not_found",
  "errors.pin_recovery.pin_not_set": "auth.recover_pin.errors.pin_not_set",
  "errors.pin_recovery.send_failed": "auth.recover_pin.errors.send_failed",
};
