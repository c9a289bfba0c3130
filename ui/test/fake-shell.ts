// A stand-in for the object the desktop shell injects, for unit tests of the interface. It routes
// each command to a handler given by the test and records every call in order; the store service
// is a small in-memory model of the shell's key-value files.
import type { QuillbayShellBridge, ShellEvent } from "@/core/shell/bridge";

type Handler = (args: Record<string, unknown> | undefined) => unknown;

/** A failed command, as the shell reports it: rejected with a bare message. */
export function shellRejects(message: string): Promise<never> {
  // eslint-disable-next-line @typescript-eslint/prefer-promise-reject-errors -- the shell's contract
  return Promise.reject(message);
}

export interface FakeShell {
  /** Every invoke in call order; `args` is undefined when none were passed. */
  readonly calls: { cmd: string; args: Record<string, unknown> | undefined }[];
  /** Per store file path: its handle and its contents. */
  readonly files: Map<string, { rid: number; data: Map<string, unknown> }>;
  /** The unlisten calls received, as [event, id]. */
  readonly unlistened: [string, number][];
  emit(event: string, payload: unknown): void;
}

export function installFakeShell(handlers: Record<string, Handler> = {}): FakeShell {
  const calls: FakeShell["calls"] = [];
  const files: FakeShell["files"] = new Map();
  const unlistened: FakeShell["unlistened"] = [];
  const listeners = new Map<number, { event: string; handler: (e: ShellEvent<unknown>) => void }>();
  let nextId = 1;

  const fileOf = (rid: unknown) => {
    const file = [...files.values()].find((f) => f.rid === rid);
    if (!file) throw new Error(`unknown store handle ${String(rid)}`);
    return file;
  };
  const storeHandlers: Record<string, Handler> = {
    "plugin:store|load": (args) => {
      const path = String(args?.path);
      const file = files.get(path) ?? { rid: nextId++, data: new Map<string, unknown>() };
      files.set(path, file);
      return file.rid;
    },
    "plugin:store|get": (args) => {
      const data = fileOf(args?.rid).data;
      const key = String(args?.key);
      return { exists: data.has(key), value: data.get(key) ?? null };
    },
    "plugin:store|set": (args) => {
      fileOf(args?.rid).data.set(String(args?.key), args?.value);
      return null;
    },
    "plugin:store|save": (args) => {
      fileOf(args?.rid);
      return null;
    },
  };
  const routes = { ...storeHandlers, ...handlers };

  const bridge: QuillbayShellBridge = {
    platform: "linux",
    version: "0.1.2",
    invoke(cmd, args) {
      calls.push({ cmd, args });
      const handler = routes[cmd];
      if (!handler) return shellRejects(`unknown command: ${cmd}`);
      try {
        return Promise.resolve(handler(args));
      } catch (error) {
        return shellRejects(error instanceof Error ? error.message : String(error));
      }
    },
    listen(event, handler) {
      const id = nextId++;
      listeners.set(id, { event, handler });
      return id;
    },
    unlisten(event, id) {
      unlistened.push([event, id]);
      if (listeners.get(id)?.event === event) listeners.delete(id);
    },
  };
  window.__QUILLBAY__ = bridge;

  return {
    calls,
    files,
    unlistened,
    emit(event, payload) {
      for (const l of [...listeners.values()]) if (l.event === event) l.handler({ event, payload });
    },
  };
}
