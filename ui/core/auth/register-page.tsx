import { useState } from "react";
import { Controller } from "react-hook-form";
import { useTranslation } from "react-i18next";
import { Link, useNavigate } from "react-router";
import { ANALYTICS_EVENTS, AnalyticsService } from "@/core/analytics/analytics-service";
import { statusOrUnknown } from "@/core/api/api-client";
import { Notice } from "@/core/components/ui/notice";
import { nextStepRoute } from "@/core/routing/next-step";
import { ROUTES } from "@/core/routing/routes";
import { AuthService } from "./auth-service";
import { useAuthStore } from "./auth-store";
import { GmailField, PinField, SubmitButton, TextField } from "./form-fields";
import { fieldProps, useAuthForm } from "./use-auth-form";
import { fullEmail, registerSchema } from "./validation";

export function RegisterPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const [formError, setFormError] = useState<string | null>(null);
  const form = useAuthForm(registerSchema, { firstName: "", lastName: "", gmail: "", pin: "" });
  const { isSubmitting } = form.formState;

  const submit = form.handleSubmit(async ({ firstName, lastName, gmail, pin }) => {
    setFormError(null);
    try {
      const { access_token, user } = await AuthService.register(
        fullEmail(gmail),
        pin,
        firstName,
        lastName,
      );
      AnalyticsService.track(ANALYTICS_EVENTS.AUTH_REGISTER, { method: "email-pin" });
      useAuthStore.getState().setAuth(access_token, user);
      void navigate(nextStepRoute(user), { replace: true });
    } catch (error) {
      AnalyticsService.trackError("Registration failed", statusOrUnknown(error));
      setFormError(t("auth.errors.register_generic"));
    }
  });

  return (
    <div className="grid gap-6">
      <p className="text-sm text-muted-foreground">{t("auth.register_page.welcome_subtitle")}</p>
      <form className="grid gap-5" noValidate onSubmit={(e) => void submit(e)}>
        <div className="grid gap-4 sm:grid-cols-2">
          <Controller
            control={form.control}
            name="firstName"
            render={(state) => (
              <TextField
                label={t("auth.labels.first_name")}
                placeholder={t("auth.placeholders.first_name")}
                autoComplete="given-name"
                {...fieldProps(state)}
              />
            )}
          />
          <Controller
            control={form.control}
            name="lastName"
            render={(state) => (
              <TextField
                label={t("auth.labels.last_name")}
                placeholder={t("auth.placeholders.last_name")}
                autoComplete="family-name"
                {...fieldProps(state)}
              />
            )}
          />
        </div>
        <Controller
          control={form.control}
          name="gmail"
          render={(state) => (
            <GmailField hint={t("auth.hints.gmail_verification")} {...fieldProps(state)} />
          )}
        />
        <Controller
          control={form.control}
          name="pin"
          render={(state) => (
            <PinField label={t("auth.labels.pin_create")} {...fieldProps(state)} />
          )}
        />
        {formError && <Notice tone="error">{formError}</Notice>}
        <SubmitButton busy={isSubmitting}>{t("auth.register_page.submit")}</SubmitButton>
      </form>
      <p className="text-center text-sm text-muted-foreground">
        {t("auth.register_page.footer.prompt")}{" "}
        <Link className="font-medium text-primary hover:underline" to={ROUTES.LOGIN}>
          {t("auth.register_page.footer.action")}
        </Link>
      </p>
    </div>
  );
}
