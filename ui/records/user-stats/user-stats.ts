import { useQuery } from "@tanstack/react-query";
import { apiClient } from "@/core/api/client";
import { API_ENDPOINTS } from "@/core/api/endpoints";
import { SHORT_STALE_TIME_MS } from "@/core/api/query-client";
import { USER_STATS_QUERY_KEY } from "@/core/api/query-keys";

/** The signed-in user's figures, as the backend computes them. */
export interface UserStats {
  balanceSeconds: number;
  totalSecondsPurchased: number;
  totalSecondsUsed: number;
  totalMinutesPurchased: number;
  totalSessions: number;
  totalTransactions: number;
}

export const UserStatsService = {
  getStats(): Promise<UserStats> {
    return apiClient.get(API_ENDPOINTS.USERS.STATS);
  },
};

/** The cached statistics, fresh for 30 seconds. */
export function useUserStats() {
  return useQuery({
    queryKey: USER_STATS_QUERY_KEY,
    queryFn: () => UserStatsService.getStats(),
    staleTime: SHORT_STALE_TIME_MS,
  });
}
