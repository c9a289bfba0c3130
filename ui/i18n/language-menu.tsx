import { Check } from "lucide-react";
import { useRef, type ReactElement } from "react";
import { useTranslation } from "react-i18next";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuTrigger,
} from "@/core/components/ui/dropdown-menu";
import { setLanguage } from ".";
import type { OpenedWith } from "./language-switcher";
import { LANGUAGES, type LanguageCode } from "./languages";

interface LanguageMenuProps {
  /** The switcher's button; it becomes the menu's trigger. */
  trigger: ReactElement;
  current: LanguageCode;
  /**
   * The gesture that asked for the menu before its code was here. The menu starts open; opened
   * from the keyboard, the first language gets the focus, as on every later keyboard open.
   */
  openedWith: OpenedWith;
}

/** The switcher's menu, loaded on its first open (see LanguageSwitcher). */
export default function LanguageMenu({ trigger, current, openedWith }: LanguageMenuProps) {
  const { t } = useTranslation();
  // The menu library notices keyboard use only from its own mount on, so the first open needs
  // this once.
  const focusFirstItem = useRef(openedWith === "keyboard");

  return (
    <DropdownMenu defaultOpen>
      <DropdownMenuTrigger asChild>{trigger}</DropdownMenuTrigger>
      <DropdownMenuContent
        align="end"
        className="min-w-24"
        ref={(content) => {
          // Focus already inside keeps the menu's own open focus from taking it back.
          if (!content || !focusFirstItem.current) return;
          focusFirstItem.current = false;
          content.querySelector<HTMLElement>("[role=menuitem]")?.focus();
        }}
      >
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
