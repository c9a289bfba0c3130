import { lazy, Suspense, type ReactNode } from "react";
import { Navigate, Route, Routes } from "react-router";
import { RecoverPinPage } from "@/core/auth/recover-pin-page";
import { RegisterPage } from "@/core/auth/register-page";
import { SignInPage } from "@/core/auth/sign-in-page";
import { VerifyOtpPage } from "@/core/auth/verify-otp-page";
import { FullWindowSpinner, Spinner } from "@/core/components/ui/spinner";
import { AuthLayout } from "@/core/layout/auth-layout";
import { SignedInGuard, SignedOutGuard } from "@/core/routing/guards";
import { ROUTES } from "@/core/routing/routes";

// Everything behind the sign-in is loaded on demand, so the first screen stays light.
const DashboardLayout = lazy(() =>
  import("@/core/layout/dashboard-layout").then((m) => ({ default: m.DashboardLayout })),
);
const OverlayLayout = lazy(() =>
  import("@/core/layout/overlay-layout").then((m) => ({ default: m.OverlayLayout })),
);
const OnboardingPage = lazy(() =>
  import("@/core/onboarding/onboarding-page").then((m) => ({ default: m.OnboardingPage })),
);
const PendingPage = lazy(() => import("./pending-page"));

/** The dashboard's child pages: relative path, title and subtitle keys. */
const DASHBOARD_PAGES: readonly { path: string | null; title: string; subtitle?: string }[] = [
  { path: null, title: "common.navigation.dashboard", subtitle: "dashboard.summary" },
  { path: "profiles", title: "profiles.page.title", subtitle: "profiles.page.subtitle" },
  { path: "profiles/:id", title: "profiles.edit.title", subtitle: "profiles.edit.subtitle" },
  { path: "interview", title: "interview.title", subtitle: "interview.subtitle" },
  { path: "practice", title: "practice.title", subtitle: "practice.subtitle" },
  { path: "ai-assistant", title: "quick_ask.title", subtitle: "quick_ask.subtitle" },
  { path: "billing", title: "billing.page.title", subtitle: "billing.page.subtitle" },
  { path: "account", title: "account_page.title", subtitle: "account_page.subtitle" },
  { path: "tutorials", title: "tutorials_page.title", subtitle: "tutorials_page.subtitle" },
  {
    path: "session-history",
    title: "session_history.page.title",
    subtitle: "session_history.page.subtitle",
  },
  { path: "session-history/:id", title: "session_history.page.title" },
];

function Pending({ title, subtitle }: { title: string; subtitle?: string | undefined }) {
  return subtitle === undefined ? (
    <PendingPage titleKey={title} />
  ) : (
    <PendingPage titleKey={title} subtitleKey={subtitle} />
  );
}

/** Shows a lazily loaded page, with a spinner in its place while it loads. */
function OnDemand({ children, full = false }: { children: ReactNode; full?: boolean }) {
  const fallback = full ? (
    <FullWindowSpinner />
  ) : (
    <div className="flex justify-center p-10">
      <Spinner className="size-6 text-muted-foreground" />
    </div>
  );
  return <Suspense fallback={fallback}>{children}</Suspense>;
}

export function AppRoutes() {
  return (
    <Routes>
      <Route
        element={
          <SignedOutGuard>
            <AuthLayout />
          </SignedOutGuard>
        }
      >
        <Route path={ROUTES.LOGIN} element={<SignInPage />} />
        <Route path={ROUTES.RECOVER_PIN} element={<RecoverPinPage />} />
      </Route>
      <Route
        element={
          <SignedOutGuard>
            <AuthLayout swapped />
          </SignedOutGuard>
        }
      >
        <Route path={ROUTES.REGISTER} element={<RegisterPage />} />
      </Route>
      <Route
        element={
          <SignedInGuard>
            <AuthLayout />
          </SignedInGuard>
        }
      >
        <Route path={ROUTES.VERIFY_OTP} element={<VerifyOtpPage />} />
      </Route>
      <Route
        path={ROUTES.ONBOARDING}
        element={
          <SignedInGuard>
            <OnDemand full>
              <OnboardingPage />
            </OnDemand>
          </SignedInGuard>
        }
      />
      <Route
        element={
          <SignedInGuard>
            <OnDemand full>
              <OverlayLayout />
            </OnDemand>
          </SignedInGuard>
        }
      >
        <Route
          path={ROUTES.INTERVIEW_ACTIVE}
          element={
            <OnDemand>
              <Pending title="interview.title" />
            </OnDemand>
          }
        />
      </Route>
      <Route
        path={ROUTES.DASHBOARD}
        element={
          <SignedInGuard>
            <OnDemand full>
              <DashboardLayout />
            </OnDemand>
          </SignedInGuard>
        }
      >
        {DASHBOARD_PAGES.map(({ path, title, subtitle }) => {
          const page = (
            <OnDemand>
              <Pending title={title} subtitle={subtitle} />
            </OnDemand>
          );
          return path === null ? (
            <Route key="index" index element={page} />
          ) : (
            <Route key={path} path={path} element={page} />
          );
        })}
      </Route>
      <Route path="*" element={<Navigate to={ROUTES.LOGIN} replace />} />
    </Routes>
  );
}
