// The interface reads no configuration files: every setting is fixed at build time through
// VITE_* variables (passed in by the CMake build). This is the only module that reads them.

export interface AppEnv {
  /** Backend origin for REST and Socket.IO, without a trailing slash. */
  readonly apiBaseUrl: string;
  /** Product website, without a trailing slash (pages append paths such as "/extension"). */
  readonly websiteUrl: string;
  readonly productName: string;
  readonly appVersion: string;
}

type BuildSettings = Partial<
  Record<
    "VITE_API_BASE_URL" | "VITE_WEBSITE_URL" | "VITE_PRODUCT_NAME" | "VITE_APP_VERSION",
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
  return {
    apiBaseUrl: origin(settings.VITE_API_BASE_URL, "http://127.0.0.1:8787"),
    websiteUrl: origin(settings.VITE_WEBSITE_URL, "https://quillbay.ai"),
    productName: setting(settings.VITE_PRODUCT_NAME, "Quillbay"),
    appVersion: setting(settings.VITE_APP_VERSION, "0.0.0-dev"),
  };
}

export const env: AppEnv = readEnv(import.meta.env);
