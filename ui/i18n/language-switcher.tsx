import { ChevronDown } from "lucide-react";
import { lazy, Suspense, useState } from "react";
import { useTranslation } from "react-i18next";
import { Button, type ButtonProps } from "@/core/components/ui/button";
import { cn } from "@/core/lib/cn";
import { DEFAULT_LANGUAGE, LANGUAGES, isLanguageCode, type LanguageCode } from "./languages";

// The menu's code is fetched on the first open, so the sign-in screen does not carry it.
const LanguageMenu = lazy(() => import("./language-menu"));

/** How the menu was first asked for; see LanguageMenu's `openedWith`. */
export type OpenedWith = "pointer" | "keyboard";

function SwitcherButton({ code, className, ...props }: ButtonProps & { code: LanguageCode }) {
  return (
    <Button
      variant="outline"
      size="sm"
      className={cn("justify-between gap-1 font-semibold", className)}
      data-testid="language-switcher"
      {...props}
    >
      {code.toUpperCase()}
      <ChevronDown className="opacity-60" />
    </Button>
  );
}

/** The compact ES/EN selector of the sign-in card and the header. */
export function LanguageSwitcher({ className }: { className?: string }) {
  const { t, i18n } = useTranslation();
  const [openedWith, setOpenedWith] = useState<OpenedWith | null>(null);
  const current = isLanguageCode(i18n.language) ? i18n.language : DEFAULT_LANGUAGE;
  const label = `${t(LANGUAGES.find((l) => l.code === current)?.labelKey ?? "")} (${current.toUpperCase()})`;

  // Until the menu is loaded: a closed menu button that opens on the same gestures as the
  // loaded one (primary button down without Ctrl; Enter, Space or ArrowDown).
  const placeholder = (
    <SwitcherButton
      code={current}
      className={className}
      aria-label={label}
      aria-haspopup="menu"
      aria-expanded={false}
      data-state="closed"
      onPointerDown={(event) => {
        if (event.button !== 0 || event.ctrlKey) return;
        event.preventDefault();
        setOpenedWith("pointer");
      }}
      onKeyDown={(event) => {
        if (!["Enter", " ", "ArrowDown"].includes(event.key)) return;
        event.preventDefault();
        setOpenedWith("keyboard");
      }}
    />
  );
  if (openedWith === null) return placeholder;
  return (
    <Suspense fallback={placeholder}>
      <LanguageMenu
        current={current}
        openedWith={openedWith}
        trigger={<SwitcherButton code={current} className={className} aria-label={label} />}
      />
    </Suspense>
  );
}
