import { describe, expect, it, vi } from "vitest";
import { installFakeShell, shellRejects } from "@/test/fake-shell";
import { trackEvent } from "./analytics";
import { NOT_IN_SHELL_MESSAGE } from "./bridge";

describe("trackEvent", () => {
  it.each([
    [{ name: "screen_view" }, undefined],
    [{ name: "screen_view", props: { name: "/login" } }, { name: "/login" }],
  ])("sends %j", (args, props) => {
    const shell = installFakeShell({ "plugin:analytics|track_event": () => null });
    trackEvent("screen_view", props);
    expect(shell.calls).toEqual([{ cmd: "plugin:analytics|track_event", args }]);
  });

  it.each([
    [
      "the shell rejects",
      () => installFakeShell({ "plugin:analytics|track_event": () => shellRejects("offline") }),
      "offline",
    ],
    ["there is no shell", () => undefined, new Error(NOT_IN_SHELL_MESSAGE)],
  ])("logs the failure and returns normally when %s", async (_, setUp, error) => {
    setUp();
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);

    expect(() => {
      trackEvent("auth_logout");
    }).not.toThrow();

    await vi.waitFor(() => {
      expect(log).toHaveBeenCalledWith(
        '[AnalyticsService] Failed to track event "auth_logout":',
        error,
      );
    });
  });
});
