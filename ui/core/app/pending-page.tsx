import { useTranslation } from "react-i18next";

/** The frame of a dashboard page whose content arrives with its own feature. */
export default function PendingPage({
  titleKey,
  subtitleKey,
}: {
  titleKey: string;
  subtitleKey?: string;
}) {
  const { t } = useTranslation();
  return (
    <section className="grid gap-1.5">
      <h1 className="text-2xl font-semibold tracking-tight">{t(titleKey)}</h1>
      {subtitleKey && <p className="text-sm text-muted-foreground">{t(subtitleKey)}</p>}
    </section>
  );
}
