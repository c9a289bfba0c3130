import { describe, expect, it } from "vitest";
import { installFakeShell, shellRejects } from "@/test/fake-shell";
import { AUTH_STORE_FILE, createKeyValueStorage } from "./storage";

describe("key-value storage in the shell", () => {
  it("opens the file once and reuses its handle, also for concurrent first calls", async () => {
    const shell = installFakeShell();
    const storage = createKeyValueStorage(AUTH_STORE_FILE);

    await Promise.all([storage.getItem("a"), storage.getItem("b")]);
    await storage.setItem("a", "1");
    await storage.getItem("a");

    const loads = shell.calls.filter((c) => c.cmd === "plugin:store|load");
    expect(loads).toEqual([{ cmd: "plugin:store|load", args: { path: "auth-store.json" } }]);
    const rid = shell.files.get("auth-store.json")?.rid;
    const rids = new Set(shell.calls.slice(1).map((c) => c.args?.rid));
    expect([...rids]).toEqual([rid]);
  });

  it("saves the file right after each set", async () => {
    const shell = installFakeShell();
    const storage = createKeyValueStorage("settings.json");

    await storage.setItem("app-settings", '{"state":{},"version":0}');
    await storage.setItem("auth-storage", "{}");

    expect(shell.calls.map((c) => [c.cmd, c.args?.key])).toEqual([
      ["plugin:store|load", undefined],
      ["plugin:store|set", "app-settings"],
      ["plugin:store|save", undefined],
      ["plugin:store|set", "auth-storage"],
      ["plugin:store|save", undefined],
    ]);
    expect(await storage.getItem("app-settings")).toBe('{"state":{},"version":0}');
  });

  it.each([
    ["a text", "hello", "hello"],
    ["an empty text", "", ""],
    ["a number", 42, null],
    ["an object", { state: {} }, null],
    ["null", null, null],
  ])("reads a stored %s as %j", async (_, stored, expected) => {
    const shell = installFakeShell();
    const storage = createKeyValueStorage(AUTH_STORE_FILE);
    expect(await storage.getItem("k")).toBeNull(); // absent key
    shell.files.get(AUTH_STORE_FILE)?.data.set("k", stored);
    expect(await storage.getItem("k")).toBe(expected);
  });

  it("opens the file again after a failed open and reports the failure to the caller", async () => {
    let attempts = 0;
    const shell = installFakeShell({
      "plugin:store|load": () => (++attempts === 1 ? shellRejects("disk full") : 7),
      "plugin:store|get": () => ({ exists: true, value: "v" }),
    });
    const storage = createKeyValueStorage(AUTH_STORE_FILE);

    await expect(storage.getItem("k")).rejects.toBe("disk full");
    await expect(storage.getItem("k")).resolves.toBe("v");
    expect(shell.calls.at(-1)).toEqual({ cmd: "plugin:store|get", args: { rid: 7, key: "k" } });
  });
});

describe("key-value storage in a browser", () => {
  it("uses localStorage under the same keys", async () => {
    const storage = createKeyValueStorage(AUTH_STORE_FILE);
    window.localStorage.setItem("app-settings", "stored before");

    expect(await storage.getItem("app-settings")).toBe("stored before");
    expect(await storage.getItem("auth-storage")).toBeNull();
    await storage.setItem("auth-storage", "signed in");
    expect(window.localStorage.getItem("auth-storage")).toBe("signed in");
  });
});
