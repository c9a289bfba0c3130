import { describe, expect, it } from "vitest";
import { createQueryClient } from "./query-client";
import { QUERY_KEYS } from "./query-keys";

describe("response cache", () => {
  it("invalidates by key elements, not by text prefix", async () => {
    const cache = createQueryClient();
    const keys = [
      [QUERY_KEYS.PROFILES],
      [QUERY_KEYS.PROFILES, "mine"],
      [QUERY_KEYS.PROFILE, "42"],
      [QUERY_KEYS.SESSION_RECORDS, "u1"],
      [QUERY_KEYS.SESSION_RECORD, "s1"],
    ];
    for (const key of keys) cache.setQueryData(key, "value");

    await cache.invalidateQueries({ queryKey: [QUERY_KEYS.PROFILES] });
    await cache.invalidateQueries({ queryKey: [QUERY_KEYS.SESSION_RECORDS] });

    const stale = keys.map((key) => cache.getQueryState(key)?.isInvalidated);
    expect(stale).toEqual([true, true, false, true, false]);
  });
});
