import { useEffect } from "react";
import { invoke } from "@/core/shell";
import { LOG_MESSAGES, MAIN_WINDOW_LABEL } from "./constants";
import { useSettingsStore } from "./settings-store";

/** Sets the window's exclusion from screen capture; failures are logged, never shown. */
export async function applyContentProtection(enabled: boolean): Promise<void> {
  try {
    await invoke("plugin:window|set_content_protected", {
      label: MAIN_WINDOW_LABEL,
      value: enabled,
    });
    console.info(
      enabled ? LOG_MESSAGES.CONTENT_PROTECTION_ENABLED : LOG_MESSAGES.CONTENT_PROTECTION_DISABLED,
    );
  } catch (error) {
    console.warn(LOG_MESSAGES.CONTENT_PROTECTION_FAILED, error);
  }
}

/**
 * Applies the setting once at start and again at every change of its value (restoration
 * included), in the order the changes happen.
 */
export function ContentProtectionSync() {
  useEffect(() => {
    void applyContentProtection(useSettingsStore.getState().isContentProtectionEnabled);
    return useSettingsStore.subscribe((state, previous) => {
      if (state.isContentProtectionEnabled !== previous.isContentProtectionEnabled) {
        void applyContentProtection(state.isContentProtectionEnabled);
      }
    });
  }, []);
  return null;
}
