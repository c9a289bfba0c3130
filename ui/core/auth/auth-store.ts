import { create } from "zustand";
import { persist } from "zustand/middleware";
import { ANALYTICS_EVENTS, AnalyticsService } from "@/core/analytics/analytics-service";
import { PERSIST_VERSION, persistedStorage } from "@/core/settings/persisted-storage";
import { AuthService } from "./auth-service";
import { deriveProfile, type UserProfile, type UserRecord } from "./user";

export const AUTH_STORAGE_KEY = "auth-storage";

interface PersistedAuth {
  token: string | null;
  user: UserRecord | null;
  profile: UserProfile | null;
  isAuthenticated: boolean;
}

export interface AuthState extends PersistedAuth {
  setAuth: (token: string, user: UserRecord) => void;
  setUser: (user: UserRecord) => void;
  setBalance: (seconds: number) => void;
  /** Re-reads the user; on failure the user is dropped and the flag cleared, the token kept. */
  refreshUser: () => Promise<void>;
  /** Signs out locally (records "auth_logout"); the provider session, if any, is untouched. */
  clearAuth: () => void;
}

const signedOut: PersistedAuth = { token: null, user: null, profile: null, isAuthenticated: false };

/**
 * The sign-in state, kept across restarts in the shell's key-value file. Every change is written
 * at once; restoration is asynchronous (see `hasRestoredAuth`).
 */
export const useAuthStore = create<AuthState>()(
  persist(
    (set, get) => ({
      ...signedOut,
      setAuth: (token, user) => {
        set({ token, user, profile: deriveProfile(user), isAuthenticated: true });
      },
      setUser: (user) => {
        set({ user, profile: deriveProfile(user) });
      },
      setBalance: (seconds) => {
        const { user } = get();
        if (user) set({ user: { ...user, balanceSeconds: seconds } });
      },
      refreshUser: async () => {
        if (!get().token) return;
        try {
          const user = await AuthService.getCurrentUser();
          set({ user, profile: deriveProfile(user) });
        } catch {
          set({ user: null, profile: null, isAuthenticated: false });
        }
      },
      clearAuth: () => {
        AnalyticsService.track(ANALYTICS_EVENTS.AUTH_LOGOUT);
        set(signedOut);
      },
    }),
    {
      name: AUTH_STORAGE_KEY,
      version: PERSIST_VERSION,
      storage: persistedStorage<PersistedAuth>(),
      partialize: ({ token, user, profile, isAuthenticated }) => ({
        token,
        user,
        profile,
        isAuthenticated,
      }),
    },
  ),
);

/** Resolves once the stored sign-in has been read (or found absent or unreadable). */
export function authRestored(): Promise<void> {
  if (useAuthStore.persist.hasHydrated()) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useAuthStore.persist.onFinishHydration(() => {
      stop();
      resolve();
    });
  });
}
