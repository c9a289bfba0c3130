// The storage behind both persisted stores: the shell's key-value file `auth-store.json` (local
// storage in a plain browser). Each store's value is the JSON text of {state, version: 0}.
import type { PersistStorage, StorageValue } from "zustand/middleware";
import { authStoreStorage, type KeyValueStorage } from "@/core/shell";

/** The version written with every stored value. */
export const PERSIST_VERSION = 0;

const pendingWrites = new Set<Promise<void>>();

/** Resolves once every write started so far has finished (used before reloading the page). */
export async function persistedWritesSettled(): Promise<void> {
  await Promise.all([...pendingWrites]);
}

/**
 * The stored value under `key`, if it is a text holding {state: object, version: 0}. Anything
 * else (absent, not a text, not JSON, another version) restores nothing: the store keeps its
 * defaults and the key is rewritten at its next change.
 */
function decode<S>(text: string | null): StorageValue<S> | null {
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as unknown;
    if (typeof value !== "object" || value === null) return null;
    const { state, version } = value as { state?: unknown; version?: unknown };
    if (version !== PERSIST_VERSION || typeof state !== "object" || state === null) return null;
    return { state: state as S, version };
  } catch {
    return null;
  }
}

/**
 * A zustand storage over `storage`. Failures to read count as "nothing stored" and failures to
 * write are swallowed: the user cannot act on them, and the next change writes again.
 */
export function persistedStorage<S>(
  storage: KeyValueStorage = authStoreStorage,
): PersistStorage<S, Promise<void>> {
  return {
    getItem: async (key) => decode<S>(await storage.getItem(key).catch(() => null)),
    setItem: (key, value) => {
      const write: Promise<void> = storage
        .setItem(key, JSON.stringify(value))
        .catch(() => undefined)
        .finally(() => pendingWrites.delete(write));
      pendingWrites.add(write);
      return write;
    },
    // Nothing in the interface removes a stored key; the stores overwrite theirs instead.
    removeItem: () => Promise.resolve(),
  };
}
