import { useSyncExternalStore, type ReactNode } from "react";
import { Navigate, useLocation } from "react-router";
import { useAuthStore } from "@/core/auth/auth-store";
import { useIdentityProvider } from "@/core/auth/identity-provider";
import { FullWindowSpinner } from "@/core/components/ui/spinner";
import {
  decideSignedIn,
  decideSignedOut,
  type GuardDecision,
  type GuardInput,
} from "./guard-decisions";

function subscribeToRestoration(notify: () => void): () => void {
  return useAuthStore.persist.onFinishHydration(notify);
}

function useGuardInput(): GuardInput {
  const provider = useIdentityProvider();
  const restored = useSyncExternalStore(subscribeToRestoration, () =>
    useAuthStore.persist.hasHydrated(),
  );
  const isAuthenticated = useAuthStore((s) => s.isAuthenticated);
  const user = useAuthStore((s) => s.user);
  const { pathname } = useLocation();
  return {
    initialising: provider.isLoading || !restored,
    providerSignedIn: provider.isAuthenticated,
    isAuthenticated,
    user,
    path: pathname,
  };
}

function render(decision: GuardDecision, children: ReactNode) {
  switch (decision.kind) {
    case "spinner":
      return <FullWindowSpinner />;
    case "redirect":
      return <Navigate to={decision.to} replace />;
    case "show":
      return children;
  }
}

export function SignedInGuard({ children }: { children: ReactNode }) {
  return render(decideSignedIn(useGuardInput()), children);
}

export function SignedOutGuard({ children }: { children: ReactNode }) {
  return render(decideSignedOut(useGuardInput()), children);
}
