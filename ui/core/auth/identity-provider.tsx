// The hosted identity provider (OpenID Connect) as the rest of the interface sees it. No screen
// starts a sign-in with it; a session it already holds is mirrored into AuthStore by
// IdentityProviderSync. Its client library is loaded only when a provider is configured.
import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import type { IdentityProviderSettings } from "@/core/config/env";
import { authRestored } from "./auth-store";

export const IDP_SCOPES = ["openid", "profile", "email"] as const;
export const IDP_DEFAULT_SCOPE = IDP_SCOPES.join(" ");
export const IDP_CONNECTION = "google-oauth2";

export interface IdentityProviderState {
  /** False when no provider is configured: then it never holds a session. */
  readonly configured: boolean;
  readonly isLoading: boolean;
  readonly isAuthenticated: boolean;
  readonly user: { readonly name?: string; readonly email?: string } | null;
  /** A current access token of the provider session. */
  getAccessToken(): Promise<string>;
}

const noSession = (): Promise<string> => Promise.reject(new Error("no identity-provider session"));

const NOT_CONFIGURED: IdentityProviderState = {
  configured: false,
  isLoading: false,
  isAuthenticated: false,
  user: null,
  getAccessToken: noSession,
};

const INITIALISING: IdentityProviderState = {
  ...NOT_CONFIGURED,
  configured: true,
  isLoading: true,
};

const IdentityProviderContext = createContext<IdentityProviderState>(NOT_CONFIGURED);

export function useIdentityProvider(): IdentityProviderState {
  return useContext(IdentityProviderContext);
}

async function initialise(settings: IdentityProviderSettings): Promise<IdentityProviderState> {
  const { UserManager, WebStorageStateStore } = await import("oidc-client-ts");
  const manager = new UserManager({
    authority: `https://${settings.domain}`,
    client_id: settings.clientId,
    redirect_uri: settings.redirectUri,
    scope: IDP_DEFAULT_SCOPE,
    extraQueryParams: { audience: settings.audience, connection: IDP_CONNECTION },
    // Tokens live in local storage under the client's own entries; refresh tokens renew them.
    userStore: new WebStorageStateStore({ store: window.localStorage }),
    automaticSilentRenew: true,
  });
  const user = await manager.getUser().catch(() => null);
  if (!user || user.expired) return { ...NOT_CONFIGURED, configured: true };
  return {
    configured: true,
    isLoading: false,
    isAuthenticated: true,
    user: {
      ...(user.profile.name === undefined ? {} : { name: user.profile.name }),
      ...(user.profile.email === undefined ? {} : { email: user.profile.email }),
    },
    getAccessToken: async () => {
      const current = await manager.getUser();
      if (current && !current.expired) return current.access_token;
      const renewed = await manager.signinSilent();
      if (!renewed) throw new Error("identity-provider session ended");
      return renewed.access_token;
    },
  };
}

/**
 * Start-up order: a configured provider finishes initialising only after AuthStore has been
 * restored from the file, so IdentityProviderSync always acts on the restored state. Without a
 * provider the state is "not initialising, no session" from the first render.
 */
export function IdentityProvider({
  settings,
  children,
}: {
  settings: IdentityProviderSettings | null;
  children: ReactNode;
}) {
  const [state, setState] = useState<IdentityProviderState>(
    settings ? INITIALISING : NOT_CONFIGURED,
  );

  useEffect(() => {
    if (!settings) return;
    let cancelled = false;
    void authRestored()
      .then(() => initialise(settings))
      .catch(() => ({ ...NOT_CONFIGURED, configured: true }))
      .then((next) => {
        if (!cancelled) setState(next);
      });
    return () => {
      cancelled = true;
    };
  }, [settings]);

  return <IdentityProviderContext value={state}>{children}</IdentityProviderContext>;
}
