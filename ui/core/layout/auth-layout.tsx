import { BrainCircuit, ShieldCheck, Sparkles, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Outlet } from "react-router";
import { LanguageSwitcher } from "@/i18n/language-switcher";
import { cn } from "@/core/lib/cn";
import { InitialsBadge } from "./brand";

const FEATURES: readonly { id: string; icon: LucideIcon }[] = [
  { id: "adaptive", icon: Sparkles },
  { id: "secure", icon: ShieldCheck },
  { id: "insight", icon: BrainCircuit },
];

function VisualColumn({ first }: { first: boolean }) {
  const { t } = useTranslation();
  return (
    <aside
      className={cn(
        "flex flex-col gap-8 bg-tint p-8 md:p-10",
        first ? "border-b md:border-r md:border-b-0" : "border-t md:border-t-0 md:border-l",
      )}
    >
      <div className="grid gap-2">
        <h2 className="text-2xl font-semibold tracking-tight">{t("auth.visual.title")}</h2>
        <p className="text-sm text-muted-foreground">{t("auth.visual.subtitle")}</p>
      </div>
      <ul className="grid gap-3">
        {FEATURES.map(({ id, icon: Icon }) => (
          <li key={id} className="flex gap-3 rounded-lg border bg-card p-4 shadow-xs">
            <Icon className="mt-0.5 size-5 shrink-0 text-primary" aria-hidden />
            <div className="grid gap-1">
              <p className="text-sm font-medium">{t(`auth.visual.features.${id}.title`)}</p>
              <p className="text-sm text-muted-foreground">
                {t(`auth.visual.features.${id}.description`)}
              </p>
            </div>
          </li>
        ))}
      </ul>
      <p className="mt-auto text-xs text-muted-foreground">{t("auth.visual.footer")}</p>
    </aside>
  );
}

/** The sign-in card; on the registration page the visual column comes first. */
export function AuthLayout({ swapped = false }: { swapped?: boolean }) {
  const { t } = useTranslation();
  const form = (
    <section className="flex flex-col gap-8 p-8 md:p-10">
      <header className="flex items-center gap-3">
        <InitialsBadge />
        <div className="min-w-0 flex-1">
          <p className="font-semibold leading-tight">{t("common.app_name")}</p>
          <p className="truncate text-xs text-muted-foreground">{t("common.tagline")}</p>
        </div>
        <LanguageSwitcher />
      </header>
      <Outlet />
    </section>
  );
  return (
    <div className="flex min-h-screen items-center justify-center bg-muted px-6 py-10">
      <main className="grid w-full max-w-[1040px] overflow-hidden rounded-2xl border bg-card text-card-foreground shadow-xl md:grid-cols-2">
        {swapped ? (
          <>
            <VisualColumn first />
            {form}
          </>
        ) : (
          <>
            {form}
            <VisualColumn first={false} />
          </>
        )}
      </main>
    </div>
  );
}
