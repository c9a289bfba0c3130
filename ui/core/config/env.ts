// The interface reads no configuration files: every setting is fixed at build time through
// VITE_* variables (passed in by the CMake build). This is the only module that reads them.

/** The hosted identity provider (OpenID Connect). */
export interface IdentityProviderSettings {
  /** Tenant host name, e.g. "quillbay.eu.auth0.com". */
  readonly domain: string;
  readonly clientId: string;
  /** Identifier of the backend API the access token is for. */
  readonly audience: string;
  readonly redirectUri: string;
}

export interface AppEnv {
  /** Backend origin for REST and Socket.IO, without a trailing slash. */
  readonly apiBaseUrl: string;
  /** Product website, without a trailing slash (pages append paths such as "/extension"). */
  readonly websiteUrl: string;
  readonly productName: string;
  readonly appVersion: string;
  /** The only mail domain accepted at sign-in and registration. */
  readonly emailDomain: string;
  /** Null when no identity provider is configured (the tenant domain or client id is unset). */
  readonly identityProvider: IdentityProviderSettings | null;
}

type BuildSettings = Partial<
  Record<
    | "VITE_API_BASE_URL"
    | "VITE_WEBSITE_URL"
    | "VITE_PRODUCT_NAME"
    | "VITE_APP_VERSION"
    | "VITE_EMAIL_DOMAIN"
    | "VITE_IDP_DOMAIN"
    | "VITE_IDP_CLIENT_ID"
    | "VITE_IDP_AUDIENCE"
    | "VITE_IDP_REDIRECT_URI",
    string
  >
>;

/** A build setting, or the fallback when it is unset or blank. */
function setting(value: string | undefined, fallback: string): string {
  const trimmed = value?.trim();
  return trimmed ? trimmed : fallback;
}

function origin(value: string | undefined, fallback: string): string {
  return setting(value, fallback).replace(/\/+$/, "");
}

/** Resolves the settings with their defaults; exported for tests. */
export function readEnv(settings: BuildSettings): AppEnv {
  const idpDomain = setting(settings.VITE_IDP_DOMAIN, "");
  const idpClientId = setting(settings.VITE_IDP_CLIENT_ID, "");
  return {
    apiBaseUrl: origin(settings.VITE_API_BASE_URL, "http://127.0.0.1:8787"),
    websiteUrl: origin(settings.VITE_WEBSITE_URL, "https://quillbay.ai"),
    productName: setting(settings.VITE_PRODUCT_NAME, "Quillbay"),
    appVersion: setting(settings.VITE_APP_VERSION, "0.0.0-dev"),
    emailDomain: setting(settings.VITE_EMAIL_DOMAIN, "gmail.com"),
    identityProvider:
      idpDomain && idpClientId
        ? {
            domain: idpDomain,
            clientId: idpClientId,
            audience: setting(settings.VITE_IDP_AUDIENCE, ""),
            redirectUri: setting(settings.VITE_IDP_REDIRECT_URI, "http://localhost:5173"),
          }
        : null,
  };
}

export const env: AppEnv = readEnv(import.meta.env);
