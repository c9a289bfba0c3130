import { describe, expect, it } from "vitest";
import { installFakeShell } from "@/test/fake-shell";
import { AnalyticsService } from "./analytics-service";

describe("AnalyticsService", () => {
  it("sends screens, errors with and without a code, and plain events in order", () => {
    const shell = installFakeShell({ "plugin:analytics|track_event": () => null });

    AnalyticsService.trackScreen("/dashboard/profiles/42");
    AnalyticsService.trackError("API Error: /auth/login", 401);
    AnalyticsService.trackError("Login failed");
    AnalyticsService.track("auth_logout");
    AnalyticsService.track("button_click", { action: "nav_click", path: "/dashboard" });

    expect(shell.calls.map((c) => c.args)).toEqual([
      { name: "screen_view", props: { name: "/dashboard/profiles/42" } },
      { name: "error_occurred", props: { message: "API Error: /auth/login", code: 401 } },
      { name: "error_occurred", props: { message: "Login failed" } },
      { name: "auth_logout" },
      { name: "button_click", props: { action: "nav_click", path: "/dashboard" } },
    ]);
  });
});
