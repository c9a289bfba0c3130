import { Check, ChevronDown } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "@/core/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "@/core/components/ui/dropdown-menu";
import { cn } from "@/core/lib/cn";
import { setLanguage } from ".";
import { DEFAULT_LANGUAGE, LANGUAGES, isLanguageCode } from "./languages";

/** The compact ES/EN selector of the sign-in card and the header. */
export function LanguageSwitcher({ className }: { className?: string }) {
  const { t, i18n } = useTranslation();
  const current = isLanguageCode(i18n.language) ? i18n.language : DEFAULT_LANGUAGE;

  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button
          variant="outline"
          size="sm"
          className={cn("justify-between gap-1 font-semibold", className)}
          aria-label={`${t(LANGUAGES.find((l) => l.code === current)?.labelKey ?? "")} (${current.toUpperCase()})`}
          data-testid="language-switcher"
        >
          {current.toUpperCase()}
          <ChevronDown className="opacity-60" />
        </Button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="min-w-24">
        {LANGUAGES.map(({ code, labelKey }) => (
          <DropdownMenuItem
            key={code}
            onSelect={() => {
              void setLanguage(code);
            }}
            aria-label={t(labelKey)}
          >
            <span className="w-6 font-semibold">{code.toUpperCase()}</span>
            {code === current && <Check className="ml-auto" aria-hidden />}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
