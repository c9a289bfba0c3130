import { describe, expect, it } from "vitest";
import { decideSignedIn, decideSignedOut, type GuardInput } from "./guard-decisions";
import { nextStepRoute } from "./next-step";

const unverified = { isVerified: false, onboardingCompleted: false };
const verified = { isVerified: true, onboardingCompleted: false };
const complete = { isVerified: true, onboardingCompleted: true };

const input = (over: Partial<GuardInput>): GuardInput => ({
  initialising: false,
  providerSignedIn: false,
  isAuthenticated: true,
  user: complete,
  path: "/dashboard",
  ...over,
});

describe("nextStepRoute", () => {
  it.each([
    [{ isVerified: false, onboardingCompleted: true }, "/verify-otp"],
    [unverified, "/verify-otp"],
    [verified, "/onboarding"],
    [complete, "/dashboard"],
  ])("sends %j to %s", (user, route) => {
    expect(nextStepRoute(user)).toBe(route);
  });
});

describe("SignedInGuard", () => {
  it.each<[string, Partial<GuardInput>, ReturnType<typeof decideSignedIn>]>([
    [
      "waits while initialising",
      { initialising: true, isAuthenticated: false },
      { kind: "spinner" },
    ],
    [
      "sends a signed-out user to sign-in",
      { isAuthenticated: false, user: null },
      { kind: "redirect", to: "/login" },
    ],
    ["waits for the user record without a time-out", { user: null }, { kind: "spinner" }],
    [
      "accepts a provider session alone",
      { isAuthenticated: false, providerSignedIn: true },
      { kind: "show" },
    ],
    [
      "sends an unverified user from the dashboard",
      { user: unverified, path: "/dashboard/billing" },
      { kind: "redirect", to: "/verify-otp" },
    ],
    [
      "sends an unverified user from onboarding",
      { user: unverified, path: "/onboarding" },
      { kind: "redirect", to: "/verify-otp" },
    ],
    [
      "shows verification to an unverified user",
      { user: unverified, path: "/verify-otp" },
      { kind: "show" },
    ],
    [
      "sends a verified user without onboarding from billing",
      { user: verified, path: "/dashboard/billing" },
      { kind: "redirect", to: "/onboarding" },
    ],
    [
      "keeps a verified user from the overlay",
      { user: verified, path: "/interview-active" },
      { kind: "redirect", to: "/onboarding" },
    ],
    [
      "shows onboarding to a verified user",
      { user: verified, path: "/onboarding" },
      { kind: "show" },
    ],
    [
      "sends a complete user from verification",
      { path: "/verify-otp" },
      { kind: "redirect", to: "/dashboard" },
    ],
    [
      "sends a complete user from onboarding",
      { path: "/onboarding" },
      { kind: "redirect", to: "/dashboard" },
    ],
    [
      "shows any dashboard page to a complete user",
      { path: "/dashboard/profiles/42" },
      { kind: "show" },
    ],
    ["shows the overlay to a complete user", { path: "/interview-active" }, { kind: "show" }],
  ])("%s", (_, over, decision) => {
    expect(decideSignedIn(input(over))).toEqual(decision);
  });
});

describe("SignedOutGuard", () => {
  it.each<[string, Partial<GuardInput>, ReturnType<typeof decideSignedOut>]>([
    ["waits while initialising", { initialising: true }, { kind: "spinner" }],
    [
      "shows the page when signed out",
      { isAuthenticated: false, user: null, path: "/login" },
      { kind: "show" },
    ],
    ["forwards a complete user", { path: "/register" }, { kind: "redirect", to: "/dashboard" }],
    [
      "forwards an unverified user",
      { user: unverified, path: "/login" },
      { kind: "redirect", to: "/verify-otp" },
    ],
    [
      "forwards a verified user to onboarding",
      { user: verified, path: "/recover-pin" },
      { kind: "redirect", to: "/onboarding" },
    ],
    [
      "waits for the record of a provider session",
      { isAuthenticated: false, providerSignedIn: true, user: null },
      { kind: "spinner" },
    ],
  ])("%s", (_, over, decision) => {
    expect(decideSignedOut(input(over))).toEqual(decision);
  });
});
