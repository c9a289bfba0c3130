import { trackEvent } from "@/core/shell";
import {
  ANALYTICS_EVENTS,
  type AnalyticsEventName,
  type AnalyticsProperties,
} from "./analytics-events";

/**
 * Records usage events through the shell. Every call returns at once and never fails: outside the
 * shell, or when the shell refuses, the event is logged as lost and the caller carries on.
 * Events reach the shell in the order they are recorded.
 */
export const AnalyticsService = {
  track(name: AnalyticsEventName, properties?: AnalyticsProperties): void {
    trackEvent(name, properties);
  },

  trackScreen(path: string): void {
    this.track(ANALYTICS_EVENTS.SCREEN_VIEW, { name: path });
  },

  /** `code` is an HTTP status, "network_error" or "unknown"; absent means none is known. */
  trackError(message: string, code?: string | number): void {
    this.track(
      ANALYTICS_EVENTS.ERROR_OCCURRED,
      code === undefined ? { message } : { message, code },
    );
  },
};

export { ANALYTICS_EVENTS };
export type { AnalyticsEventName, AnalyticsProperties };
