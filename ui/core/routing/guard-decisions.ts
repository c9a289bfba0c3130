// What the two route guards do, as pure decisions over the sign-in state and the current path.
import type { UserRecord } from "@/core/auth/user";
import { nextStepRoute } from "./next-step";
import { ROUTES } from "./routes";

export interface GuardInput {
  /** The identity provider is initialising or the stored sign-in is still being restored. */
  initialising: boolean;
  providerSignedIn: boolean;
  isAuthenticated: boolean;
  user: Pick<UserRecord, "isVerified" | "onboardingCompleted"> | null;
  path: string;
}

export type GuardDecision =
  { kind: "spinner" } | { kind: "redirect"; to: string } | { kind: "show" };

const spinner: GuardDecision = { kind: "spinner" };
const show: GuardDecision = { kind: "show" };
const redirect = (to: string): GuardDecision => ({ kind: "redirect", to });

/** For the pages of signed-in users; waits without a time-out for the user record. */
export function decideSignedIn(input: GuardInput): GuardDecision {
  if (input.initialising) return spinner;
  if (!input.providerSignedIn && !input.isAuthenticated) return redirect(ROUTES.LOGIN);
  if (!input.user) return spinner;
  const target = nextStepRoute(input.user);
  if (target === ROUTES.DASHBOARD) {
    const allowed =
      input.path.startsWith(ROUTES.DASHBOARD) || input.path === ROUTES.INTERVIEW_ACTIVE;
    return allowed ? show : redirect(ROUTES.DASHBOARD);
  }
  return input.path === target ? show : redirect(target);
}

/** For the sign-in pages: a signed-in user is sent on to their next step. */
export function decideSignedOut(input: GuardInput): GuardDecision {
  if (input.initialising) return spinner;
  if (input.providerSignedIn || input.isAuthenticated) {
    return input.user ? redirect(nextStepRoute(input.user)) : spinner;
  }
  return show;
}
