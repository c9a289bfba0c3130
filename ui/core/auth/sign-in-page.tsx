import { useState } from "react";
import { Controller } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { Link, useNavigate } from "react-router";
import { ANALYTICS_EVENTS, AnalyticsService } from "@/core/analytics/analytics-service";
import { statusOrUnknown } from "@/core/api/api-client";
import { Button } from "@/core/components/ui/button";
import { Notice } from "@/core/components/ui/notice";
import { nextStepRoute } from "@/core/routing/next-step";
import { ROUTES } from "@/core/routing/routes";
import { WEBSITE_URL } from "@/core/settings/constants";
import { openExternal } from "@/core/shell";
import { AuthService } from "./auth-service";
import { useAuthStore } from "./auth-store";
import { GmailField, PinField, SubmitButton } from "./form-fields";
import { takePinRecoveryNotice } from "./pin-recovery-notice";
import { fieldProps, useAuthForm } from "./use-auth-form";
import { fullEmail, signInSchema } from "./validation";

export function SignInPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [recoveryNotice] = useState(takePinRecoveryNotice);
  const [formError, setFormError] = useState<string | null>(null);
  const form = useAuthForm(signInSchema, { gmail: "", pin: "" });
  const { isSubmitting } = form.formState;

  const submit = form.handleSubmit(async ({ gmail, pin }) => {
    setFormError(null);
    try {
      const { access_token, user } = await AuthService.login(fullEmail(gmail), pin);
      AnalyticsService.track(ANALYTICS_EVENTS.AUTH_LOGIN, { method: "email-pin" });
      useAuthStore.getState().setAuth(access_token, user);
      void navigate(nextStepRoute(user), { replace: true });
    } catch (error) {
      AnalyticsService.trackError("Login failed", statusOrUnknown(error));
      setFormError(t("auth.errors.login_generic"));
    }
  });

  return (
    <div className="grid gap-6">
      <div className="grid gap-1.5">
        <h1 className="text-2xl font-semibold tracking-tight">
          {t("auth.login_page.welcome_title", { appName: t("common.app_name") })}
        </h1>
        <p className="text-sm text-muted-foreground">{t("auth.login_page.welcome_subtitle")}</p>
      </div>
      {recoveryNotice && <Notice tone="success">{recoveryNotice}</Notice>}
      <form className="grid gap-5" noValidate onSubmit={(e) => void submit(e)}>
        {formError && <Notice tone="error">{formError}</Notice>}
        <Controller
          control={form.control}
          name="gmail"
          render={(state) => <GmailField {...fieldProps(state)} />}
        />
        <Controller
          control={form.control}
          name="pin"
          render={(state) => (
            <PinField label={t("auth.labels.pin_access")} {...fieldProps(state)} />
          )}
        />
        <SubmitButton busy={isSubmitting}>{t("auth.buttons.sign_in")}</SubmitButton>
      </form>
      <div className="grid gap-3 text-center text-sm">
        <p className="text-muted-foreground">
          {t("auth.login_page.footer.prompt")}{" "}
          <Link className="font-medium text-primary hover:underline" to={ROUTES.REGISTER}>
            {t("auth.login_page.footer.action")}
          </Link>
        </p>
        <Link className="font-medium text-primary hover:underline" to={ROUTES.RECOVER_PIN}>
          {t("auth.login_page.footer.recover_pin")}
        </Link>
        <Button
          variant="link"
          className="justify-self-center text-muted-foreground"
          onClick={() => {
            openExternal(WEBSITE_URL).catch(() => undefined);
          }}
        >
          {t("auth.login_page.footer.website")}
        </Button>
      </div>
    </div>
  );
}
