import { useTranslation } from "react-i18next";
import { env } from "@/core/config/env";
import { shellInfo } from "@/core/shell";

/** Stands in for every route until the real pages arrive; it needs no backend. */
export function PlaceholderPage() {
  const { t } = useTranslation();
  const shell = shellInfo();

  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-2 bg-slate-50 p-8 text-slate-900">
      <h1 className="text-3xl font-semibold">{env.productName}</h1>
      <p className="text-slate-600">{t("app.loading", { product: env.productName })}</p>
      <p className="text-sm text-slate-500">
        {shell ? t("app.runtime.shell", { version: shell.version }) : t("app.runtime.browser")}
      </p>
    </main>
  );
}
