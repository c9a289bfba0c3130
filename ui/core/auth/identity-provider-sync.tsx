import { useEffect, useRef } from "react";
import { AuthService } from "./auth-service";
import { useAuthStore } from "./auth-store";
import { useIdentityProvider } from "./identity-provider";

/**
 * Mirrors a provider session into AuthStore once it is known, and clears AuthStore when the
 * provider holds none. Without a configured provider it does nothing, so a sign-in with e-mail and
 * PIN restored from the file survives a restart.
 */
export function IdentityProviderSync() {
  const provider = useIdentityProvider();
  const handled = useRef(false);

  useEffect(() => {
    if (!provider.configured || provider.isLoading) return;
    const auth = useAuthStore.getState();
    if (!provider.isAuthenticated) {
      handled.current = false;
      auth.clearAuth();
      return;
    }
    if (handled.current) return;
    handled.current = true;
    void (async () => {
      try {
        const token = await provider.getAccessToken();
        const user = await AuthService.getCurrentUser(token);
        useAuthStore.getState().setAuth(token, user);
      } catch {
        useAuthStore.getState().clearAuth();
      }
    })();
  }, [provider]);

  return null;
}
