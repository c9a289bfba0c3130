import { ArrowLeft, ArrowRight } from "lucide-react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { Button } from "@/core/components/ui/button";
import { Tooltip, TooltipProvider } from "@/core/components/ui/tooltip";
import { ContentProtectionToggle } from "@/core/settings/content-protection-toggle";
import { LanguageSwitcher } from "@/i18n/language-switcher";
import { HeaderClock } from "./header-clock";

export function AppHeader() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  return (
    <TooltipProvider delayDuration={300}>
      <header className="flex h-12 shrink-0 items-center justify-between gap-4 border-b bg-card px-4">
        <div className="flex items-center gap-1">
          <Tooltip content={t("navbar.navigation.back")}>
            <Button
              variant="ghost"
              size="icon"
              aria-label={t("navbar.navigation.back")}
              onClick={() => void navigate(-1)}
            >
              <ArrowLeft />
            </Button>
          </Tooltip>
          <Tooltip content={t("navbar.navigation.forward")}>
            <Button
              variant="ghost"
              size="icon"
              aria-label={t("navbar.navigation.forward")}
              onClick={() => void navigate(1)}
            >
              <ArrowRight />
            </Button>
          </Tooltip>
          <div className="ml-2">
            <ContentProtectionToggle />
          </div>
        </div>
        <div className="flex items-center gap-2">
          <LanguageSwitcher className="w-[130px]" />
          <HeaderClock />
        </div>
      </header>
    </TooltipProvider>
  );
}
