import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, shellRejects, type FakeShell } from "@/test/fake-shell";

// Each case loads fresh stores, as the application does at start.
async function startApp(shell: FakeShell) {
  vi.resetModules();
  const settings = await import("./settings-store");
  const auth = await import("@/core/auth/auth-store");
  await Promise.all([settings.useSettingsStore.persist.rehydrate(), auth.authRestored()]);
  return { shell, settings: settings.useSettingsStore, auth: auth.useAuthStore };
}

const stored = (shell: FakeShell, key: string) => shell.files.get("auth-store.json")?.data.get(key);

function shellWith(entries: Record<string, unknown>): FakeShell {
  const shell = installFakeShell({ "plugin:analytics|track_event": () => null });
  shell.files.set("auth-store.json", { rid: 99, data: new Map(Object.entries(entries)) });
  return shell;
}

const user = {
  id: "u1",
  email: "ana@gmail.com",
  fullName: "  Ana   María  López ",
  isVerified: true,
  onboardingCompleted: false,
  balanceSeconds: 600,
  createdAt: "2025-01-01T00:00:00Z",
};

afterEach(() => {
  vi.resetModules();
});

describe("persisted stores", () => {
  it("write {state, version: 0} texts under their own keys of one file, without disturbing each other", async () => {
    const { shell, settings, auth } = await startApp(shellWith({}));

    settings.getState().toggleContentProtection();
    auth.getState().setAuth("tok", user);
    await vi.waitFor(() => {
      expect(stored(shell, "auth-storage")).toBeDefined();
    });

    expect(JSON.parse(String(stored(shell, "app-settings")))).toEqual({
      state: { isContentProtectionEnabled: false },
      version: 0,
    });
    expect(JSON.parse(String(stored(shell, "auth-storage")))).toEqual({
      state: {
        token: "tok",
        user,
        profile: { firstName: "Ana", lastName: "María López", email: "ana@gmail.com" },
        isAuthenticated: true,
      },
      version: 0,
    });
    const saves = shell.calls.filter((c) => c.cmd === "plugin:store|save");
    expect(saves).toHaveLength(2);
  });

  it("restores both stores at the next start", async () => {
    const { shell } = await startApp(shellWith({}));
    const first = await import("@/core/auth/auth-store");
    first.useAuthStore.getState().setAuth("tok", user);
    const firstSettings = await import("./settings-store");
    firstSettings.useSettingsStore.getState().setContentProtectionEnabled(false);
    await vi.waitFor(() => {
      expect(stored(shell, "app-settings")).toBeDefined();
    });

    const again = await startApp(shell);
    expect(again.auth.getState()).toMatchObject({ token: "tok", isAuthenticated: true, user });
    expect(again.settings.getState().isContentProtectionEnabled).toBe(false);
  });

  it.each([
    [
      "another version",
      JSON.stringify({ state: { isContentProtectionEnabled: false }, version: 1 }),
    ],
    ["text that is not JSON", "{oops"],
    ["a value that is not a text", { state: { isContentProtectionEnabled: false }, version: 0 }],
    ["JSON without a state", JSON.stringify({ version: 0 })],
  ])("ignores %s and keeps the defaults without rewriting the key", async (_, value) => {
    const { shell, settings } = await startApp(shellWith({ "app-settings": value }));
    expect(settings.getState().isContentProtectionEnabled).toBe(true);
    expect(stored(shell, "app-settings")).toEqual(value);
  });

  it("keeps defaults for members not stored", async () => {
    const { auth } = await startApp(
      shellWith({ "auth-storage": JSON.stringify({ state: { token: "t" }, version: 0 }) }),
    );
    expect(auth.getState()).toMatchObject({ token: "t", user: null, isAuthenticated: false });
  });

  it("starts signed out with the defaults when the file cannot be opened", async () => {
    const { settings, auth } = await startApp(
      installFakeShell({ "plugin:store|load": () => shellRejects("disk gone") }),
    );
    expect(settings.getState().isContentProtectionEnabled).toBe(true);
    expect(auth.getState().isAuthenticated).toBe(false);
  });
});
