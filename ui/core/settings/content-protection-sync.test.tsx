import { render } from "@testing-library/react";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, shellRejects } from "@/test/fake-shell";

afterEach(() => {
  vi.resetModules();
});

async function load() {
  vi.resetModules();
  const { ContentProtectionSync } = await import("./content-protection-sync");
  const { useSettingsStore } = await import("./settings-store");
  return { ContentProtectionSync, useSettingsStore };
}

describe("ContentProtectionSync", () => {
  it("applies the setting at start and each change in order, logging each result", async () => {
    const shell = installFakeShell({ "plugin:window|set_content_protected": () => null });
    const info = vi.spyOn(console, "info").mockImplementation(() => undefined);
    const { ContentProtectionSync, useSettingsStore } = await load();

    render(<ContentProtectionSync />);
    act(() => {
      useSettingsStore.getState().toggleContentProtection();
      useSettingsStore.getState().toggleContentProtection();
      useSettingsStore.getState().setContentProtectionEnabled(true); // same value: nothing to apply
    });

    await vi.waitFor(() => {
      expect(info).toHaveBeenCalledTimes(3);
    });
    const applied = shell.calls.filter((c) => c.cmd === "plugin:window|set_content_protected");
    expect(applied.map((c) => c.args)).toEqual([
      { label: "main", value: true },
      { label: "main", value: false },
      { label: "main", value: true },
    ]);
    expect(info.mock.calls.map((c) => c[0] as string)).toEqual([
      "[ContentProtection] Enabled - window hidden from screen sharing",
      "[ContentProtection] Disabled - window visible on screen sharing",
      "[ContentProtection] Enabled - window hidden from screen sharing",
    ]);
    const saves = shell.calls.filter((c) => c.cmd === "plugin:store|save");
    expect(saves).toHaveLength(3);
  });

  it("applies a stored false once restoration brings it", async () => {
    const shell = installFakeShell({ "plugin:window|set_content_protected": () => null });
    shell.files.set("auth-store.json", {
      rid: 5,
      data: new Map([
        ["app-settings", '{"state":{"isContentProtectionEnabled":false},"version":0}'],
      ]),
    });
    vi.spyOn(console, "info").mockImplementation(() => undefined);
    const { ContentProtectionSync } = await load();

    render(<ContentProtectionSync />);

    await vi.waitFor(() => {
      const values = shell.calls
        .filter((c) => c.cmd === "plugin:window|set_content_protected")
        .map((c) => c.args?.value);
      expect(values.at(-1)).toBe(false);
    });
  });

  it("warns with the failure and keeps the flag when the window refuses", async () => {
    installFakeShell({
      "plugin:window|set_content_protected": () => shellRejects("not supported on this platform"),
    });
    const warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const { ContentProtectionSync, useSettingsStore } = await load();

    render(<ContentProtectionSync />);

    await vi.waitFor(() => {
      expect(warn).toHaveBeenCalledWith(
        "[ContentProtection] Failed to toggle:",
        "not supported on this platform",
      );
    });
    expect(useSettingsStore.getState().isContentProtectionEnabled).toBe(true);
  });
});
