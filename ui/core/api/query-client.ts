import { QueryClient } from "@tanstack/react-query";

/** Entries are fresh for five minutes unless a query says otherwise. */
export const DEFAULT_STALE_TIME_MS = 5 * 60 * 1000;
/** For the user statistics and the company search. */
export const SHORT_STALE_TIME_MS = 30 * 1000;

/** The response cache: one retry of a failed read, none of a write, no refetch on focus. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: {
        staleTime: DEFAULT_STALE_TIME_MS,
        retry: 1,
        refetchOnWindowFocus: false,
      },
      mutations: { retry: false },
    },
  });
}

/** The application's cache; tests make their own with `createQueryClient`. */
export const queryClient = createQueryClient();
