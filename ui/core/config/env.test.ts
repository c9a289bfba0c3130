import { describe, expect, it } from "vitest";
import { readEnv } from "./env";

describe("readEnv", () => {
  it("falls back to the defaults for unset or blank settings", () => {
    for (const settings of [{}, { VITE_API_BASE_URL: "", VITE_PRODUCT_NAME: "  " }]) {
      expect(readEnv(settings)).toEqual({
        apiBaseUrl: "http://127.0.0.1:8787",
        websiteUrl: "https://quillbay.ai",
        productName: "Quillbay",
        appVersion: "0.0.0-dev",
        emailDomain: "gmail.com",
        identityProvider: null,
      });
    }
  });

  it.each([
    ["http://10.0.0.2:9000", "http://10.0.0.2:9000"],
    ["http://10.0.0.2:9000/", "http://10.0.0.2:9000"],
    ["https://api.example.test//", "https://api.example.test"],
  ])("uses the backend origin %j as %j", (given, expected) => {
    expect(readEnv({ VITE_API_BASE_URL: given }).apiBaseUrl).toBe(expected);
  });

  it("keeps the given product name and version", () => {
    const env = readEnv({ VITE_PRODUCT_NAME: "Quillbay Beta", VITE_APP_VERSION: "0.1.2" });
    expect([env.productName, env.appVersion]).toEqual(["Quillbay Beta", "0.1.2"]);
  });

  it.each([
    [{ VITE_IDP_DOMAIN: "tenant.example.test" }, null],
    [{ VITE_IDP_CLIENT_ID: "abc" }, null],
    [
      {
        VITE_IDP_DOMAIN: "tenant.example.test",
        VITE_IDP_CLIENT_ID: "abc",
        VITE_IDP_AUDIENCE: "api",
      },
      {
        domain: "tenant.example.test",
        clientId: "abc",
        audience: "api",
        redirectUri: "http://localhost:5173",
      },
    ],
  ])("configures the identity provider only with a domain and a client id: %j", (s, expected) => {
    expect(readEnv(s).identityProvider).toEqual(expected);
  });
});
