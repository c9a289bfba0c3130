/**
 * First elements of the response-cache keys. A key is an array compared element by element, so
 * invalidating ["profiles"] reaches ["profiles", …] but never ["profile", id].
 */
export const QUERY_KEYS = {
  USER: "user",
  PROFILES: "profiles",
  PROFILE: "profile",
  SESSIONS: "sessions",
  SESSION: "session",
  SESSION_LOGS: "session-logs",
  STATS: "stats",
  FEEDBACK: "feedback",
  FEEDBACKS: "feedbacks",
  FEEDBACK_STATS: "feedback-stats",
  AVERAGE_RATING: "average-rating",
  SESSION_RECORDS: "session-records",
  SESSION_RECORD: "session-record",
  SESSION_HISTORY_STATS: "session-history-stats",
  COMPANIES: "companies",
} as const;

/** The user statistics, shared by the sidebar balance, the session pages, billing and dashboard. */
export const USER_STATS_QUERY_KEY = [QUERY_KEYS.USER, "stats"] as const;
/** Only ever invalidated. */
export const USER_ME_QUERY_KEY = [QUERY_KEYS.USER, "me"] as const;
