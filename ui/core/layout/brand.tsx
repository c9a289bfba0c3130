import { useTranslation } from "react-i18next";

/** The product's two-letter initials in a small square badge. */
export function InitialsBadge() {
  const { t } = useTranslation();
  const initials = t("common.app_name").slice(0, 2).toUpperCase();
  return (
    <span
      aria-hidden
      className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-primary text-xs font-bold tracking-wide text-primary-foreground"
    >
      {initials}
    </span>
  );
}
