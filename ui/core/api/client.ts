// The shared client, wired to the sign-in state and the usage events.
import { AnalyticsService } from "@/core/analytics/analytics-service";
import { useAuthStore } from "@/core/auth/auth-store";
import { env } from "@/core/config/env";
import { persistedWritesSettled } from "@/core/settings/persisted-storage";
import { ROUTES } from "@/core/routing/routes";
import { ApiClient } from "./api-client";
import { reloadInterfaceAt } from "./reload";

let returningToSignIn = false;

/**
 * A rejected token ends the sign-in: the stored sign-in is cleared and written out first, because
 * it survives restarts and the reloaded interface would otherwise send the user straight back in;
 * then the whole interface reloads at /login.
 */
async function returnToSignIn(): Promise<void> {
  if (returningToSignIn) return;
  returningToSignIn = true;
  useAuthStore.getState().clearAuth();
  await persistedWritesSettled();
  reloadInterfaceAt(ROUTES.LOGIN);
}

export const apiClient = new ApiClient({
  baseUrl: env.apiBaseUrl,
  getToken: () => useAuthStore.getState().token,
  trackFailure: (message, code) => {
    AnalyticsService.trackError(message, code);
  },
  onUnauthorized: () => {
    void returnToSignIn();
  },
});
