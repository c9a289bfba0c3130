import { describe, expect, it } from "vitest";
import { ApiClient, ApiError, apiErrorCode, unwrap } from "./api-client";

interface Sent {
  url: string;
  init: RequestInit;
}

function client(answer: () => Promise<Response>, token: string | null = "tok") {
  const sent: Sent[] = [];
  const events: string[] = [];
  const failures: [string, number | string][] = [];
  const api = new ApiClient({
    baseUrl: "http://api.test",
    getToken: () => token,
    trackFailure: (message, code) => {
      events.push("track");
      failures.push([message, code]);
    },
    onUnauthorized: () => {
      events.push("reload");
    },
    fetch: (url, init) => {
      sent.push({ url: url instanceof Request ? url.url : url.toString(), init: init ?? {} });
      return answer();
    },
  });
  return { api, sent, events, failures };
}

const json = (status: number, body: unknown) =>
  Promise.resolve(new Response(JSON.stringify(body), { status }));

describe("sending", () => {
  it("builds the URL, the JSON body and the bearer header", async () => {
    const { api, sent } = client(() => json(200, { ok: true }));
    await api.post("/profiles", {
      body: { name: "A" },
      query: { q: "a b", limit: 5, skip: undefined },
    });
    expect(sent[0]?.url).toBe("http://api.test/profiles?q=a+b&limit=5");
    expect(sent[0]?.init).toMatchObject({
      method: "POST",
      body: '{"name":"A"}',
      headers: { "Content-Type": "application/json", Authorization: "Bearer tok" },
    });
  });

  it("sends no credential without a token and lets the browser type a form", async () => {
    const { api, sent } = client(() => json(200, {}), null);
    await api.post("/profiles", { body: new FormData() });
    expect(sent[0]?.init.headers).toEqual({});
  });
});

describe("unwrapping", () => {
  it.each([
    [{ data: { id: 1 }, meta: 2 }, { id: 1 }],
    [{ data: [1] }, [1]],
    [
      { data: null, x: 1 },
      { data: null, x: 1 },
    ],
    [{ data: false }, { data: false }],
    [{ data: 0 }, { data: 0 }],
    [{ data: "" }, { data: "" }],
    [{ id: 1 }, { id: 1 }],
    [null, null],
  ])("%j arrives as %j", (body, expected) => {
    expect(unwrap(body)).toEqual(expected);
  });

  it("unwraps a real response", async () => {
    const { api } = client(() => json(201, { data: { id: "u1" } }));
    await expect(api.get("/users/me")).resolves.toEqual({ id: "u1" });
  });
});

describe("failures", () => {
  it.each([
    ["a 401 on a sign-in path", "/auth/login", 401, ["track"]],
    ["a 401 on registration", "/auth/register", 401, ["track"]],
    ["a 401 on PIN recovery", "/auth/recover-pin", 401, ["track"]],
    ["a 401 elsewhere", "/users/me/stats", 401, ["track", "reload"]],
    ["a 403", "/users/me", 403, ["track"]],
    ["a 500", "/profiles", 500, ["track"]],
  ])(
    "%s records one event, then returns to sign-in only when it must",
    async (_, path, status, events) => {
      const c = client(() => json(status, { message: "x" }));
      const failure = await c.api.get(path).catch((e: unknown) => e);
      expect(c.events).toEqual(events);
      expect(c.failures).toEqual([[`API Error: ${path}`, status]]);
      expect(failure).toBeInstanceOf(ApiError);
      expect(failure).toMatchObject({ status, path, body: { message: "x" } });
    },
  );

  it("reports a missing response as a network error and does not reload", async () => {
    const c = client(() => Promise.reject(new TypeError("Failed to fetch")));
    const failure = await c.api.post("/auth/login").catch((e: unknown) => e);
    expect(c.failures).toEqual([["API Error: /auth/login", "network_error"]]);
    expect(c.events).toEqual(["track"]);
    expect(failure).toMatchObject({ status: undefined });
  });

  it("hands the failure to the caller after the reload was requested", async () => {
    const order: string[] = [];
    const api = new ApiClient({
      baseUrl: "",
      getToken: () => null,
      trackFailure: () => order.push("event"),
      onUnauthorized: () => order.push("reload"),
      fetch: () => json(401, {}),
    });
    await api.get("/users/me").catch(() => order.push("caller"));
    expect(order).toEqual(["event", "reload", "caller"]);
  });
});

describe("apiErrorCode", () => {
  const failure = (body: unknown) => new ApiError(400, body, "/x");
  it.each([
    [{ message: "errors.auth.invalid_credentials" }, "errors.auth.invalid_credentials"],
    [{ message: ["errors.otp.resend_cooldown", "second"] }, "errors.otp.resend_cooldown"],
    [{ message: [] }, undefined],
    [{ message: [{ code: "x" }] }, undefined],
    [{ message: 42 }, undefined],
    ["plain text", undefined],
    [null, undefined],
  ])("reads %j as %j", (body, code) => {
    expect(apiErrorCode(failure(body))).toBe(code);
  });

  it("finds no code in other errors", () => {
    expect(apiErrorCode(new Error("x"))).toBeUndefined();
  });
});
