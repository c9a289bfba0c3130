import { invoke } from "./bridge";

/**
 * Records one usage event through the shell, which batches and sends it. Fire and forget: a
 * failure (including running outside the shell) is logged and never reaches the caller.
 */
export function trackEvent(name: string, props?: Record<string, unknown>): void {
  const args = props === undefined ? { name } : { name, props };
  invoke("plugin:analytics|track_event", args).catch((error: unknown) => {
    console.error(`[AnalyticsService] Failed to track event "${name}":`, error);
  });
}
