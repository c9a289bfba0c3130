import type { UserRecord } from "@/core/auth/user";
import { ROUTES } from "./routes";

export type NextStep =
  typeof ROUTES.VERIFY_OTP | typeof ROUTES.ONBOARDING | typeof ROUTES.DASHBOARD;

/** Where a signed-in user belongs: verification first, then onboarding, then the dashboard. */
export function nextStepRoute(
  user: Pick<UserRecord, "isVerified" | "onboardingCompleted">,
): NextStep {
  if (!user.isVerified) return ROUTES.VERIFY_OTP;
  if (!user.onboardingCompleted) return ROUTES.ONBOARDING;
  return ROUTES.DASHBOARD;
}
