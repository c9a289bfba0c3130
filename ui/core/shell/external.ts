import { isShell } from "./bridge";
import { openUrl } from "./commands";

/**
 * Opens an outside page: in the shell through its own window (the web view cannot open one);
 * in a browser as a new tab without a reference back to the application.
 */
export async function openExternal(url: string): Promise<void> {
  if (isShell()) {
    await openUrl(url);
    return;
  }
  window.open(url, "_blank", "noopener");
}
