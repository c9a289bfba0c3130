import { KeyRound } from "lucide-react";
import { useEffect, useState } from "react";
import { Controller } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { Link, useNavigate } from "react-router";
import { ANALYTICS_EVENTS, AnalyticsService } from "@/core/analytics/analytics-service";
import { apiErrorCode } from "@/core/api/api-client";
import { API_ERROR_TRANSLATIONS } from "@/core/api/endpoints";
import { Button } from "@/core/components/ui/button";
import { Notice } from "@/core/components/ui/notice";
import { Spinner } from "@/core/components/ui/spinner";
import { ROUTES } from "@/core/routing/routes";
import { AuthService } from "./auth-service";
import { GmailField } from "./form-fields";
import { storePinRecoveryNotice, takePinRecoveryNotice } from "./pin-recovery-notice";
import { fieldProps, useAuthForm } from "./use-auth-form";
import { RECOVER_PIN_REDIRECT_DELAY_MS, fullEmail, recoverPinSchema } from "./validation";

export function RecoverPinPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [success, setSuccess] = useState<string | null>(takePinRecoveryNotice);
  const [error, setError] = useState<string | null>(null);
  const [leaving, setLeaving] = useState(false);
  const form = useAuthForm(recoverPinSchema, { gmail: "" });
  const { isSubmitting } = form.formState;

  useEffect(() => {
    if (!leaving) return;
    const timer = window.setTimeout(() => {
      void navigate(ROUTES.LOGIN, { replace: true });
    }, RECOVER_PIN_REDIRECT_DELAY_MS);
    return () => {
      window.clearTimeout(timer);
    };
  }, [leaving, navigate]);

  const submit = form.handleSubmit(async ({ gmail }) => {
    setError(null);
    setSuccess(null);
    try {
      await AuthService.recoverPin(fullEmail(gmail));
      AnalyticsService.track(ANALYTICS_EVENTS.AUTH_RECOVER_PIN, { success: "true" });
      const text = t("auth.recover_pin.success");
      setSuccess(text);
      storePinRecoveryNotice(text);
      form.reset();
      setLeaving(true);
    } catch (failure) {
      AnalyticsService.track(ANALYTICS_EVENTS.AUTH_RECOVER_PIN, { success: "false" });
      const code = apiErrorCode(failure);
      const key = code === undefined ? undefined : API_ERROR_TRANSLATIONS[code];
      setError(t(key ?? "auth.recover_pin.errors.generic"));
    }
  });

  return (
    <div className="grid gap-6">
      <div className="grid justify-items-start gap-3">
        <span className="flex size-11 items-center justify-center rounded-full bg-primary/10 text-primary">
          <KeyRound className="size-5" aria-hidden />
        </span>
        <div className="grid gap-1.5">
          <h1 className="text-2xl font-semibold tracking-tight">{t("auth.recover_pin.title")}</h1>
          <p className="text-sm font-medium">{t("auth.recover_pin.subtitle")}</p>
          <p className="text-sm text-muted-foreground">{t("auth.recover_pin.description")}</p>
        </div>
      </div>
      <form className="grid gap-5" noValidate onSubmit={(e) => void submit(e)}>
        <Controller
          control={form.control}
          name="gmail"
          render={(state) => (
            <GmailField hint={t("auth.hints.gmail_verification")} {...fieldProps(state)} />
          )}
        />
        {error && <Notice tone="error">{error}</Notice>}
        {success && <Notice tone="success">{success}</Notice>}
        <Button type="submit" size="lg" disabled={isSubmitting}>
          {isSubmitting && <Spinner />}
          {t("auth.recover_pin.submit")}
        </Button>
      </form>
      <div className="grid gap-2 text-center text-sm text-muted-foreground">
        <p>
          {t("auth.recover_pin.back")}{" "}
          <Link className="font-medium text-primary hover:underline" to={ROUTES.LOGIN}>
            {t("auth.login_page.tabs.login")}
          </Link>
        </p>
        <p>
          {t("auth.login_page.footer.prompt")}{" "}
          <Link className="font-medium text-primary hover:underline" to={ROUTES.REGISTER}>
            {t("auth.login_page.footer.action")}
          </Link>
        </p>
      </div>
    </div>
  );
}
