import { useEffect, useRef } from "react";
import { useLocation } from "react-router";
import { AnalyticsService } from "@/core/analytics/analytics-service";

/** Records "screen_view" for every navigation, also one to the path already shown. */
export function ScreenViewTracker() {
  const location = useLocation();
  const recorded = useRef<string | null>(null);

  useEffect(() => {
    // Each navigation has its own key; effects that run twice for one location record once.
    if (recorded.current === location.key) return;
    recorded.current = location.key;
    AnalyticsService.trackScreen(location.pathname);
  }, [location]);

  return null;
}
