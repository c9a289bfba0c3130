// The desktop shell injects `window.__QUILLBAY__` before any page script runs; its presence is
// what tells the interface it is hosted by the shell rather than by a plain browser. Everything
// else in the interface reaches the shell through the functions of this module.

/** What the shell delivers to an event listener. */
export interface ShellEvent<T> {
  readonly event: string;
  readonly payload: T;
}

/** The object the shell injects into its web view. */
export interface QuillbayShellBridge {
  readonly platform: string;
  readonly version: string;
  /** Runs a native command or shell service; rejects with the shell's message as a string. */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Registers a handler for a named event and returns the listener id. */
  listen(event: string, handler: (e: ShellEvent<unknown>) => void): number;
  unlisten(event: string, id: number): void;
}

declare global {
  interface Window {
    __QUILLBAY__?: QuillbayShellBridge;
  }
}

export type UnlistenFn = () => void;

export const NOT_IN_SHELL_MESSAGE = "not running inside the desktop shell";

function bridge(): QuillbayShellBridge | undefined {
  return window.__QUILLBAY__;
}

export function isShell(): boolean {
  return bridge() !== undefined;
}

/** The shell's platform and version, or null in a plain browser. */
export function shellInfo(): { platform: string; version: string } | null {
  const shell = bridge();
  return shell ? { platform: shell.platform, version: shell.version } : null;
}

/**
 * Runs a shell command. The result type is the caller's promise about that command; the shell's
 * rejection (a string message) reaches the caller unchanged, and so does anything the bridge
 * throws. Outside the shell it rejects with an Error saying so.
 */
export async function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const shell = bridge();
  if (!shell) throw new Error(NOT_IN_SHELL_MESSAGE);
  const result = args === undefined ? shell.invoke(cmd) : shell.invoke(cmd, args);
  return (await result) as T;
}

/**
 * Listens to a shell event until the returned function is called. Outside the shell nothing is
 * ever delivered and the returned function does nothing. Calling it more than once is harmless.
 */
export function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const shell = bridge();
  if (!shell) return Promise.resolve(() => undefined);
  const id = shell.listen(event, handler as (e: ShellEvent<unknown>) => void);
  let listening = true;
  return Promise.resolve(() => {
    if (!listening) return;
    listening = false;
    shell.unlisten(event, id);
  });
}
