import { create } from "zustand";
import { persist } from "zustand/middleware";
import { DEFAULT_CONTENT_PROTECTION_ENABLED, SETTINGS_STORAGE_KEY } from "./constants";
import { PERSIST_VERSION, persistedStorage } from "./persisted-storage";

interface PersistedSettings {
  isContentProtectionEnabled: boolean;
}

export interface SettingsState extends PersistedSettings {
  setContentProtectionEnabled: (value: boolean) => void;
  toggleContentProtection: () => void;
}

/** The interface settings; restored asynchronously, the defaults hold until then. */
export const useSettingsStore = create<SettingsState>()(
  persist(
    (set) => ({
      isContentProtectionEnabled: DEFAULT_CONTENT_PROTECTION_ENABLED,
      setContentProtectionEnabled: (value) => {
        set({ isContentProtectionEnabled: value });
      },
      toggleContentProtection: () => {
        set((s) => ({ isContentProtectionEnabled: !s.isContentProtectionEnabled }));
      },
    }),
    {
      name: SETTINGS_STORAGE_KEY,
      version: PERSIST_VERSION,
      storage: persistedStorage<PersistedSettings>(),
      partialize: (s) => ({ isContentProtectionEnabled: s.isContentProtectionEnabled }),
    },
  ),
);
