import { env } from "@/core/config/env";

export const DEFAULT_CONTENT_PROTECTION_ENABLED = true;
export const SETTINGS_STORAGE_KEY = "app-settings";
export const WEBSITE_URL = env.websiteUrl;
export const EXTENSION_URL = `${WEBSITE_URL}/extension`;

/** Label of the window that hosts the interface. */
export const MAIN_WINDOW_LABEL = "main";

export const LOG_MESSAGES = {
  CONTENT_PROTECTION_ENABLED: "[ContentProtection] Enabled - window hidden from screen sharing",
  CONTENT_PROTECTION_DISABLED: "[ContentProtection] Disabled - window visible on screen sharing",
  CONTENT_PROTECTION_FAILED: "[ContentProtection] Failed to toggle:",
} as const;
