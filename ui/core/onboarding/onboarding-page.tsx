import "@/i18n/signed-in";
import { useQueryClient } from "@tanstack/react-query";
import { Check, Clock, Puzzle, Shield, Sparkles, type LucideIcon } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { ANALYTICS_EVENTS, AnalyticsService } from "@/core/analytics/analytics-service";
import { QUERY_KEYS } from "@/core/api/query-keys";
import { AuthService } from "@/core/auth/auth-service";
import { useAuthStore } from "@/core/auth/auth-store";
import { Button } from "@/core/components/ui/button";
import { Notice } from "@/core/components/ui/notice";
import { Progress } from "@/core/components/ui/progress";
import { Spinner } from "@/core/components/ui/spinner";
import { cn } from "@/core/lib/cn";
import { ROUTES } from "@/core/routing/routes";
import { EXTENSION_URL } from "@/core/settings/constants";
import { openExternal } from "@/core/shell";

export const ONBOARDING_STEPS: readonly { id: string; icon: LucideIcon }[] = [
  { id: "welcome", icon: Sparkles },
  { id: "privacy", icon: Shield },
  { id: "time", icon: Clock },
  { id: "extension", icon: Puzzle },
];
export const EXTENSION_STEP_ID = "extension";
export const INITIAL_STEP_INDEX = 0;
/** Heading above a step's details; the same in both languages. */
export const DETAILS_HEADING = "Características principales:";

export function OnboardingPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const [index, setIndex] = useState(INITIAL_STEP_INDEX);
  const [completing, setCompleting] = useState(false);
  const [error, setError] = useState("");
  const appName = t("common.app_name");
  const lastIndex = ONBOARDING_STEPS.length - 1;
  const step = ONBOARDING_STEPS[index] ?? ONBOARDING_STEPS[INITIAL_STEP_INDEX];
  if (!step) return null;
  const StepIcon = step.icon;
  const title = (id: string) => t(`onboarding.steps.${id}.title`, { appName });
  const details = t(`onboarding.steps.${step.id}.details`, { returnObjects: true }) as unknown;

  const next = async () => {
    setError("");
    if (index < lastIndex) {
      AnalyticsService.track(ANALYTICS_EVENTS.BUTTON_CLICK, {
        action: "onboarding_next",
        step: step.id,
      });
      setIndex(Math.min(index + 1, lastIndex));
      return;
    }
    setCompleting(true);
    try {
      const user = await AuthService.completeOnboarding();
      useAuthStore.getState().setUser(user);
      queryClient.setQueryData([QUERY_KEYS.USER], user);
      AnalyticsService.track(ANALYTICS_EVENTS.ONBOARDING_COMPLETE);
      void navigate(ROUTES.DASHBOARD, { replace: true });
    } catch {
      setError(t("auth.errors.onboarding_generic"));
    } finally {
      setCompleting(false);
    }
  };

  return (
    <div className="flex min-h-screen items-center justify-center bg-muted px-6 py-10">
      <main className="grid w-full max-w-[980px] gap-8 rounded-2xl border bg-card p-8 text-card-foreground shadow-xl md:grid-cols-[1.15fr_1fr] md:p-10">
        <section className="grid content-start gap-6">
          <div className="grid gap-2">
            <h1 className="text-2xl font-semibold tracking-tight">
              {t("onboarding.header.title", { appName })}
            </h1>
            <p className="text-sm text-muted-foreground">{t("onboarding.header.subtitle")}</p>
          </div>
          <Progress value={((index + 1) / ONBOARDING_STEPS.length) * 100} />
          <ol className="grid gap-2">
            {ONBOARDING_STEPS.map(({ id, icon: Icon }, i) => (
              <li key={id}>
                <button
                  type="button"
                  aria-current={i === index ? "step" : undefined}
                  onClick={() => {
                    setIndex(i);
                  }}
                  className={cn(
                    "flex w-full items-start gap-3 rounded-lg border p-3 text-left transition-colors hover:bg-accent",
                    i === index && "border-foreground ring-1 ring-foreground",
                  )}
                >
                  <Icon className="mt-0.5 size-5 shrink-0 text-primary" aria-hidden />
                  <span className="grid gap-0.5">
                    <span className="text-sm font-medium">{title(id)}</span>
                    <span className="text-xs text-muted-foreground">
                      {t(`onboarding.steps.${id}.description`)}
                    </span>
                  </span>
                </button>
              </li>
            ))}
          </ol>
        </section>
        <section className="flex flex-col gap-6 rounded-xl bg-tint p-6">
          <div className="grid gap-3">
            <span className="flex size-12 items-center justify-center rounded-xl bg-primary text-primary-foreground">
              <StepIcon className="size-6" aria-hidden />
            </span>
            <h2 className="text-xl font-semibold">{title(step.id)}</h2>
            <p className="text-sm text-muted-foreground">
              {t(`onboarding.steps.${step.id}.description`)}
            </p>
          </div>
          {Array.isArray(details) && details.length > 0 && (
            <div className="grid gap-2">
              <p className="text-sm font-medium">{DETAILS_HEADING}</p>
              <ul className="grid gap-2">
                {details.map((line) => (
                  <li key={String(line)} className="flex items-start gap-2 text-sm">
                    <Check className="mt-0.5 size-4 shrink-0 text-success" aria-hidden />
                    {String(line)}
                  </li>
                ))}
              </ul>
            </div>
          )}
          {step.id === EXTENSION_STEP_ID && (
            <div className="grid gap-2">
              <Button
                variant="outline"
                onClick={() => {
                  AnalyticsService.track(ANALYTICS_EVENTS.BUTTON_CLICK, {
                    action: "install_extension",
                  });
                  openExternal(EXTENSION_URL).catch(() => undefined);
                }}
              >
                <Puzzle aria-hidden />
                {t("onboarding.steps.extension.install_button")}
              </Button>
              <p className="text-xs text-muted-foreground">
                {t("onboarding.steps.extension.required_note")}
              </p>
            </div>
          )}
          <div className="mt-auto grid gap-3">
            {error && <Notice tone="error">{error}</Notice>}
            <Button size="lg" disabled={completing} onClick={() => void next()}>
              {completing && <Spinner />}
              {t(index < lastIndex ? "onboarding.buttons.next" : "onboarding.buttons.finish")}
            </Button>
          </div>
        </section>
      </main>
    </div>
  );
}
