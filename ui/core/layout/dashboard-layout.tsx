import "@/i18n/signed-in";
import { useQueryClient } from "@tanstack/react-query";
import { Clock, LogOut, MessageSquarePlus, User } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Outlet, useLocation, useNavigate } from "react-router";
import { ANALYTICS_EVENTS, AnalyticsService } from "@/core/analytics/analytics-service";
import { useAuthStore } from "@/core/auth/auth-store";
import { useIdentityProvider } from "@/core/auth/identity-provider";
import { Button } from "@/core/components/ui/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/core/components/ui/dropdown-menu";
import { Separator } from "@/core/components/ui/separator";
import { Spinner } from "@/core/components/ui/spinner";
import { cn } from "@/core/lib/cn";
import { ROUTES } from "@/core/routing/routes";
import { FeedbackDialog } from "@/records/feedback/feedback-dialog";
import { useFeedbackController } from "@/records/feedback/use-feedback-controller";
import { useUserStats } from "@/records/user-stats/user-stats";
import { balanceView, formatTime } from "@/sessions/balance/balance-view";
import { AppHeader } from "./app-header";
import { InitialsBadge } from "./brand";
import { NAV_ITEMS, isNavItemActive } from "./nav-items";

function SidebarNavigation() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const { pathname } = useLocation();
  return (
    <nav className="grid gap-1 p-3">
      {NAV_ITEMS.map(({ path, labelKey, icon: Icon }) => {
        const active = isNavItemActive(path, pathname);
        return (
          <Button
            key={path}
            variant="ghost"
            aria-current={active ? "page" : undefined}
            className={cn(
              "h-10 w-full justify-start gap-3 px-3 text-muted-foreground",
              active && "bg-accent font-semibold text-foreground",
            )}
            onClick={() => {
              AnalyticsService.track(ANALYTICS_EVENTS.BUTTON_CLICK, { action: "nav_click", path });
              void navigate(path);
            }}
          >
            <Icon aria-hidden />
            {t(labelKey)}
          </Button>
        );
      })}
    </nav>
  );
}

function BalanceBlock() {
  const { t } = useTranslation();
  const stats = useUserStats();
  const userBalance = useAuthStore((s) => s.user?.balanceSeconds);
  const view = balanceView(stats.data?.balanceSeconds, userBalance);
  const low = !stats.isLoading && view.isLowBalance;
  return (
    <div className="flex items-center gap-3 border-t px-5 py-4" data-testid="balance">
      {stats.isLoading ? (
        <Spinner className="size-5 text-muted-foreground" />
      ) : (
        <Clock className={cn("size-5", low ? "text-destructive" : "text-primary")} aria-hidden />
      )}
      <div className="grid">
        <span className="text-xs text-muted-foreground">{t("common.labels.balance")}</span>
        <span
          className={cn("font-semibold tabular-nums", low && "text-destructive")}
          data-low={low || undefined}
        >
          {stats.isLoading ? "..." : formatTime(view.balanceSeconds)}
        </span>
      </div>
    </div>
  );
}

function UserMenu() {
  const { t } = useTranslation();
  const navigate = useNavigate();
  const queryClient = useQueryClient();
  const provider = useIdentityProvider();
  const user = useAuthStore((s) => s.user);
  const name = user?.fullName || provider.user?.name || t("common.labels.user_fallback");
  const email = user?.email || provider.user?.email || t("common.placeholders.not_available");

  const signOut = () => {
    useAuthStore.getState().clearAuth();
    queryClient.clear();
    void navigate(ROUTES.LOGIN, { replace: true });
  };

  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          className="flex w-full items-center gap-3 px-4 py-3 text-left hover:bg-accent"
          data-testid="user-menu"
        >
          <span className="flex size-9 shrink-0 items-center justify-center rounded-full bg-primary/15 font-semibold text-primary uppercase">
            {name.charAt(0)}
          </span>
          <span className="grid min-w-0">
            <span className="truncate text-sm font-medium">{name}</span>
            <span className="truncate text-xs text-muted-foreground">{email}</span>
          </span>
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" side="top" className="w-[200px]">
        <DropdownMenuItem onSelect={() => void navigate(ROUTES.ACCOUNT)}>
          <User aria-hidden />
          {t("common.labels.account")}
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem onSelect={signOut}>
          <LogOut aria-hidden />
          {t("common.labels.logout")}
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  );
}

function FeedbackButton() {
  const { t } = useTranslation();
  const feedback = useFeedbackController({ sessionType: "interview" });
  return (
    <>
      <Button
        className="fixed right-6 bottom-6 z-40 rounded-full px-5 shadow-lg"
        aria-label={t("feedback.modal.title")}
        onClick={feedback.showFeedbackModal}
      >
        <MessageSquarePlus aria-hidden />
        {t("feedback.floating_button")}
      </Button>
      <FeedbackDialog
        isOpen={feedback.isFeedbackOpen}
        onOpenChange={feedback.setFeedbackOpen}
        onSubmit={feedback.handleSubmitFeedback}
        onSkip={feedback.handleSkipFeedback}
        isSubmitting={feedback.isSubmitting}
      />
    </>
  );
}

/** The signed-in frame: sidebar, header and the routed page. */
export function DashboardLayout() {
  const { t } = useTranslation();
  return (
    <div className="flex h-screen w-full overflow-hidden bg-background">
      <aside className="flex w-[240px] shrink-0 flex-col border-r bg-card">
        <div className="flex h-14 items-center gap-3 border-b px-4">
          <InitialsBadge />
          <span className="truncate font-semibold tracking-wide">
            {t("common.app_name").toUpperCase()} AI
          </span>
        </div>
        <div className="flex-1 overflow-y-auto">
          <SidebarNavigation />
        </div>
        <BalanceBlock />
        <Separator />
        <UserMenu />
      </aside>
      <div className="flex min-w-0 flex-1 flex-col">
        <AppHeader />
        <main className="flex-1 overflow-y-auto">
          <div className="mx-auto min-h-[calc(100vh-144px)] w-full max-w-[1200px] p-6">
            <Outlet />
          </div>
        </main>
      </div>
      <FeedbackButton />
    </div>
  );
}
