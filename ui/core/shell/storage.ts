// Text values kept across restarts. Inside the shell they live in one of the shell's key-value
// files; in a plain browser the same keys go to localStorage.
import { invoke, isShell } from "./bridge";

export interface KeyValueStorage {
  /** The stored text, or null when the key is absent or holds something other than a text. */
  getItem(key: string): Promise<string | null>;
  /** Stores the text and saves the file at once, so a crash loses nothing already set. */
  setItem(key: string, value: string): Promise<void>;
}

interface StoredEntry {
  exists: boolean;
  value: unknown;
}

/** The shell's file for the persisted sign-in and settings. */
export const AUTH_STORE_FILE = "auth-store.json";

/**
 * Storage over the shell's key-value file `path`. The file is opened on first use and the handle
 * is shared by every later call, concurrent ones included; a failed open is retried next time.
 */
export function createKeyValueStorage(path: string): KeyValueStorage {
  let handle: Promise<number> | null = null;

  const open = (): Promise<number> => {
    if (!handle) {
      handle = invoke<number>("plugin:store|load", { path });
      handle.catch(() => {
        handle = null;
      });
    }
    return handle;
  };

  return {
    async getItem(key) {
      if (!isShell()) return window.localStorage.getItem(key);
      const rid = await open();
      const entry = await invoke<StoredEntry>("plugin:store|get", { rid, key });
      return entry.exists && typeof entry.value === "string" ? entry.value : null;
    },
    async setItem(key, value) {
      if (!isShell()) {
        window.localStorage.setItem(key, value);
        return;
      }
      const rid = await open();
      await invoke("plugin:store|set", { rid, key, value });
      await invoke("plugin:store|save", { rid });
    },
  };
}

export const authStoreStorage = createKeyValueStorage(AUTH_STORE_FILE);
