/** Session-storage entry carrying the PIN-recovery success text to the sign-in page. */
export const PIN_RECOVERY_SUCCESS_KEY = "pinRecoverySuccess";

export function storePinRecoveryNotice(text: string): void {
  window.sessionStorage.setItem(PIN_RECOVERY_SUCCESS_KEY, text);
}

/** The stored notice, removed as it is read, so it is shown once. */
export function takePinRecoveryNotice(): string | null {
  const text = window.sessionStorage.getItem(PIN_RECOVERY_SUCCESS_KEY);
  if (text !== null) window.sessionStorage.removeItem(PIN_RECOVERY_SUCCESS_KEY);
  return text;
}
