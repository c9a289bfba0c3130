import { describe, expect, it } from "vitest";
import { NAV_ITEMS, isNavItemActive } from "./nav-items";

describe("sidebar active rule", () => {
  it.each([
    ["/dashboard/profiles/42", ["/dashboard/profiles"]],
    ["/dashboard", ["/dashboard"]],
    ["/dashboard/session-history/7", ["/dashboard/session-history"]],
    ["/dashboard/account", []],
  ])("on %s the active items are %j", (path, active) => {
    expect(NAV_ITEMS.filter((i) => isNavItemActive(i.path, path)).map((i) => i.path)).toEqual(
      active,
    );
  });
});
