import { CalendarDays } from "lucide-react";
import { useEffect, useState } from "react";
import { Tooltip } from "@/core/components/ui/tooltip";

/** The clock is Spanish (Spain) whatever the interface language. */
const CLOCK_LOCALE = "es-ES";
const dateFormat = new Intl.DateTimeFormat(CLOCK_LOCALE, {
  weekday: "short",
  day: "numeric",
  month: "short",
});
const timeFormat = new Intl.DateTimeFormat(CLOCK_LOCALE, {
  hour: "2-digit",
  minute: "2-digit",
  hour12: false,
});
const fullFormat = new Intl.DateTimeFormat(CLOCK_LOCALE, {
  weekday: "long",
  day: "numeric",
  month: "long",
  year: "numeric",
  hour: "2-digit",
  minute: "2-digit",
  hour12: false,
});

export function HeaderClock() {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = window.setInterval(() => {
      setNow(new Date());
    }, 1000);
    return () => {
      window.clearInterval(timer);
    };
  }, []);

  return (
    <Tooltip content={fullFormat.format(now)}>
      <div
        tabIndex={0}
        className="flex items-center gap-2 rounded-md px-2 py-1 text-sm text-muted-foreground tabular-nums"
      >
        <CalendarDays className="size-4" aria-hidden />
        <span className="hidden md:inline">{dateFormat.format(now)}</span>
        <span className="font-medium text-foreground">{timeFormat.format(now)}</span>
      </div>
    </Tooltip>
  );
}
