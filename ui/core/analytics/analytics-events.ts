/** Names of the usage events the interface records, with their wire names. */
export const ANALYTICS_EVENTS = {
  SCREEN_VIEW: "screen_view",
  BUTTON_CLICK: "button_click",
  AUTH_LOGIN: "auth_login",
  AUTH_LOGOUT: "auth_logout",
  AUTH_REGISTER: "auth_register",
  AUTH_VERIFY_OTP: "auth_verify_otp",
  AUTH_RECOVER_PIN: "auth_recover_pin",
  INTERVIEW_START: "interview_start",
  INTERVIEW_END: "interview_end",
  PRACTICE_START: "practice_start",
  PRACTICE_END: "practice_end",
  QUICK_ASK_START: "quick_ask_start",
  QUICK_ASK_END: "quick_ask_end",
  PROFILE_CREATE: "profile_create",
  PROFILE_UPDATE: "profile_update",
  PROFILE_DELETE: "profile_delete",
  BILLING_UPGRADE: "billing_upgrade",
  ONBOARDING_COMPLETE: "onboarding_complete",
  SETTINGS_UPDATE: "settings_update",
  EXTENSION_CONNECTED: "extension_connected",
  EXTENSION_DISCONNECTED: "extension_disconnected",
  ERROR_OCCURRED: "error_occurred",
  API_ERROR: "api_error",
} as const;

export type AnalyticsEventName = (typeof ANALYTICS_EVENTS)[keyof typeof ANALYTICS_EVENTS];

/** Event properties: texts or numbers only. */
export type AnalyticsProperties = Record<string, string | number>;
