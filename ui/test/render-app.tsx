// Renders the whole interface at a path, as the browser would open it, with a fresh response
// cache and no identity provider. The backend is whatever `fetch` answers in the test.
import { render } from "@testing-library/react";
import { vi } from "vitest";
import { createQueryClient } from "@/core/api/query-client";

export interface Backend {
  /** Requests as "METHOD path" in order. */
  readonly requests: string[];
  readonly bodies: unknown[];
}

type Answer = { status: number; body: unknown } | "no-response";

/** Answers each "METHOD path" with the given status and body; anything else gets 404. */
export function stubBackend(routes: Record<string, Answer | (() => Answer)>): Backend {
  const backend: Backend = { requests: [], bodies: [] };
  vi.stubGlobal("fetch", (url: string, init: RequestInit) => {
    const key = `${init.method ?? "GET"} ${new URL(url).pathname}`;
    backend.requests.push(key);
    backend.bodies.push(typeof init.body === "string" ? JSON.parse(init.body) : undefined);
    const route = routes[key];
    const answer = typeof route === "function" ? route() : (route ?? { status: 404, body: {} });
    if (answer === "no-response") return Promise.reject(new TypeError("Failed to fetch"));
    return Promise.resolve(new Response(JSON.stringify(answer.body), { status: answer.status }));
  });
  return backend;
}

/** Loads fresh modules (stores, language) as a start of the application does. */
export async function renderApp(path: string) {
  window.history.replaceState(null, "", path);
  vi.resetModules();
  await import("@/i18n");
  const { App } = await import("@/core/app/app");
  return render(<App queryClient={createQueryClient()} identityProvider={null} />);
}
