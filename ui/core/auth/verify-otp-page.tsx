import { useQueryClient } from "@tanstack/react-query";
import { ShieldCheck } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { ANALYTICS_EVENTS, AnalyticsService } from "@/core/analytics/analytics-service";
import { QUERY_KEYS } from "@/core/api/query-keys";
import { Button } from "@/core/components/ui/button";
import { Notice } from "@/core/components/ui/notice";
import { Spinner } from "@/core/components/ui/spinner";
import { nextStepRoute } from "@/core/routing/next-step";
import { ROUTES } from "@/core/routing/routes";
import { AuthService } from "./auth-service";
import { useAuthStore } from "./auth-store";
import { OtpInput, otpCode } from "./otp-input";
import { useCountdown } from "./use-countdown";
import { AUTH_VALIDATION, OTP_RESEND_COOLDOWN_SECONDS } from "./validation";

const emptyBoxes = (): string[] => Array.from({ length: AUTH_VALIDATION.OTP_LENGTH }, () => "");

export function VerifyOtpPage() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const profile = useAuthStore((s) => s.profile);
  const [boxes, setBoxes] = useState(emptyBoxes);
  const [error, setError] = useState<string | null>(null);
  const [info, setInfo] = useState<string | null>(null);
  const [verifying, setVerifying] = useState(false);
  const [resending, setResending] = useState(false);
  const [cooldown, restartCooldown] = useCountdown(OTP_RESEND_COOLDOWN_SECONDS);
  const code = otpCode(boxes, AUTH_VALIDATION.OTP_LENGTH);

  const verify = async () => {
    setError(null);
    setInfo(null);
    setVerifying(true);
    try {
      const user = await AuthService.verifyOtp(code);
      AnalyticsService.track(ANALYTICS_EVENTS.AUTH_VERIFY_OTP, { success: "true" });
      useAuthStore.getState().setUser(user);
      queryClient.setQueryData([QUERY_KEYS.USER], user);
      void navigate(nextStepRoute(user), { replace: true });
    } catch {
      AnalyticsService.track(ANALYTICS_EVENTS.AUTH_VERIFY_OTP, { success: "false" });
      setError(t("auth.errors.otp.generic"));
    } finally {
      setVerifying(false);
    }
  };

  const resend = async () => {
    setError(null);
    setInfo(null);
    setResending(true);
    try {
      await AuthService.resendOtp();
      setInfo(t("auth.otp.resend_success"));
      restartCooldown();
      AnalyticsService.track(ANALYTICS_EVENTS.BUTTON_CLICK, { action: "resend_otp" });
    } catch {
      setError(t("auth.errors.otp.generic"));
    } finally {
      setResending(false);
    }
  };

  const resendDisabled = cooldown > 0 || resending;

  return (
    <div className="grid gap-6">
      <div className="grid justify-items-center gap-3 text-center">
        <span className="flex size-12 items-center justify-center rounded-full bg-primary/10 text-primary">
          <ShieldCheck className="size-6" aria-hidden />
        </span>
        <h1 className="text-2xl font-semibold tracking-tight">{t("auth.otp.title")}</h1>
        <p className="text-sm text-muted-foreground">
          {t("auth.otp.description", {
            name: profile?.firstName,
            email: profile?.email,
            count: AUTH_VALIDATION.OTP_LENGTH,
          })}
        </p>
      </div>
      <div className="grid gap-3">
        <p className="text-center text-sm font-medium">{t("auth.otp.label")}</p>
        <OtpInput boxes={boxes} onChange={setBoxes} label={t("auth.otp.label")} />
      </div>
      {error && <Notice tone="error">{error}</Notice>}
      {info && <Notice tone="info">{info}</Notice>}
      <div className="grid gap-2">
        <Button
          size="lg"
          disabled={code.length !== AUTH_VALIDATION.OTP_LENGTH || verifying}
          onClick={() => void verify()}
        >
          {verifying && <Spinner />}
          {t("auth.otp.submit")}
        </Button>
        <Button variant="outline" size="lg" disabled={resendDisabled} onClick={() => void resend()}>
          {resendDisabled ? t("auth.otp.resend_in", { seconds: cooldown }) : t("auth.otp.resend")}
        </Button>
        <Button variant="ghost" size="lg" onClick={() => void navigate(ROUTES.LOGIN)}>
          {t("auth.otp.back")}
        </Button>
      </div>
    </div>
  );
}
