// The user's prepaid balance as every page shows it: the statistics' figure when they have been
// read, else the stored user record's, else 0.

export const LOW_BALANCE_SECONDS = 300;
export const CRITICAL_BALANCE_SECONDS = 60;

/** Whole minutes, a colon and two-digit seconds; the sign is dropped (−90 reads 1:30). */
export function formatTime(seconds: number): string {
  const a = Math.abs(Math.trunc(seconds));
  return `${String(Math.floor(a / 60))}:${String(a % 60).padStart(2, "0")}`;
}

export interface BalanceView {
  balanceSeconds: number;
  balanceMinutes: number;
  isLowBalance: boolean;
  isCriticalBalance: boolean;
  hasNoBalance: boolean;
}

export function balanceView(
  statsBalance: number | undefined,
  userBalance: number | undefined,
): BalanceView {
  const balanceSeconds = statsBalance ?? userBalance ?? 0;
  return {
    balanceSeconds,
    balanceMinutes: Math.floor(balanceSeconds / 60),
    isLowBalance: balanceSeconds < LOW_BALANCE_SECONDS,
    isCriticalBalance: balanceSeconds < CRITICAL_BALANCE_SECONDS,
    hasNoBalance: balanceSeconds <= 0,
  };
}
