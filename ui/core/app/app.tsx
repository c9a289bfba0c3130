import { QueryClientProvider, type QueryClient } from "@tanstack/react-query";
import { lazy, Suspense, useEffect } from "react";
import { BrowserRouter } from "react-router";
import { queryClient as appQueryClient } from "@/core/api/query-client";
import { IdentityProvider } from "@/core/auth/identity-provider";
import { IdentityProviderSync } from "@/core/auth/identity-provider-sync";
import { env, type IdentityProviderSettings } from "@/core/config/env";
import { ScreenViewTracker } from "@/core/routing/screen-view-tracker";
import { ContentProtectionSync } from "@/core/settings/content-protection-sync";
import { AppRoutes } from "./app-routes";

// Toasts only come from signed-in pages, so their library stays out of the first screen.
const Toaster = lazy(() => import("sonner").then((m) => ({ default: m.Toaster })));

interface AppProps {
  queryClient?: QueryClient;
  identityProvider?: IdentityProviderSettings | null;
}

/**
 * The root, outermost first: content protection (from the first moment, on every page), the
 * identity provider, the response cache, then the provider sync, the router and the toasts.
 */
export function App({
  queryClient = appQueryClient,
  identityProvider = env.identityProvider,
}: AppProps) {
  useEffect(() => {
    // End-to-end tests wait for this marker before touching the page.
    document.body.dataset.ready = "true";
  }, []);

  return (
    <>
      <ContentProtectionSync />
      <IdentityProvider settings={identityProvider}>
        <QueryClientProvider client={queryClient}>
          <IdentityProviderSync />
          <BrowserRouter>
            <ScreenViewTracker />
            <AppRoutes />
          </BrowserRouter>
          <Suspense fallback={null}>
            <Toaster position="top-right" richColors theme="system" />
          </Suspense>
        </QueryClientProvider>
      </IdentityProvider>
    </>
  );
}
