import { Shield, ShieldOff } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "@/core/components/ui/button";
import { Tooltip } from "@/core/components/ui/tooltip";
import { useSettingsStore } from "./settings-store";

/** The header button that hides the window from screen sharing, or shows it again. */
export function ContentProtectionToggle() {
  const { t } = useTranslation();
  const enabled = useSettingsStore((s) => s.isContentProtectionEnabled);
  const toggle = useSettingsStore((s) => s.toggleContentProtection);

  return (
    <Tooltip
      content={t(
        enabled
          ? "navbar.content_protection.enabled_description"
          : "navbar.content_protection.disabled_description",
      )}
    >
      <Button
        variant={enabled ? "success" : "outline"}
        size="sm"
        aria-pressed={enabled}
        onClick={toggle}
        className={enabled ? undefined : "text-muted-foreground"}
        data-testid="content-protection-toggle"
      >
        {enabled ? <Shield aria-hidden /> : <ShieldOff aria-hidden />}
        <span className="hidden lg:inline">{t("navbar.content_protection.label")}:</span>
        {t(enabled ? "navbar.content_protection.enabled" : "navbar.content_protection.disabled")}
      </Button>
    </Tooltip>
  );
}
