import { describe, expect, it } from "vitest";
import { balanceView, formatTime } from "./balance-view";

describe("formatTime", () => {
  it.each([
    [0, "0:00"],
    [5, "0:05"],
    [299, "4:59"],
    [300, "5:00"],
    [3600, "60:00"],
    [4500, "75:00"],
    [-90, "1:30"],
  ])("writes %i seconds as %s", (seconds, text) => {
    expect(formatTime(seconds)).toBe(text);
  });
});

describe("balanceView", () => {
  it.each([
    [500, 10, 500, false],
    [undefined, 299, 299, true],
    [undefined, 300, 300, false],
    [undefined, undefined, 0, true],
    [-90, 1000, -90, true],
  ])("statistics %s, user %s → balance %i, low %s", (stats, user, seconds, low) => {
    const view = balanceView(stats, user);
    expect([view.balanceSeconds, view.isLowBalance]).toEqual([seconds, low]);
  });

  it("flags critical and empty balances", () => {
    expect(balanceView(59, undefined)).toMatchObject({
      isCriticalBalance: true,
      hasNoBalance: false,
    });
    expect(balanceView(0, undefined)).toMatchObject({
      isCriticalBalance: true,
      hasNoBalance: true,
    });
    expect(balanceView(60, undefined)).toMatchObject({
      isCriticalBalance: false,
      balanceMinutes: 1,
    });
  });
});
