import { useCallback, useEffect, useState } from "react";
import { MILLISECONDS_PER_SECOND } from "./validation";

/** Seconds counting down by one each second to 0; `restart` sets them to `from` again. */
export function useCountdown(from: number): [number, () => void] {
  const [seconds, setSeconds] = useState(from);

  useEffect(() => {
    if (seconds <= 0) return;
    const timer = window.setTimeout(() => {
      setSeconds((s) => Math.max(0, s - 1));
    }, MILLISECONDS_PER_SECOND);
    return () => {
      window.clearTimeout(timer);
    };
  }, [seconds]);

  const restart = useCallback(() => {
    setSeconds(from);
  }, [from]);
  return [seconds, restart];
}
