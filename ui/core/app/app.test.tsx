import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import { renderApp, stubBackend } from "@/test/render-app";

const reloads: string[] = [];
vi.mock("@/core/api/reload", () => ({
  reloadInterfaceAt: (path: string) => reloads.push(path),
}));

const user = {
  id: "u1",
  email: "ana.lopez@gmail.com",
  fullName: "Ana López",
  isVerified: true,
  onboardingCompleted: true,
  balanceSeconds: 299,
  createdAt: "2025-01-01T00:00:00Z",
};

let shell: FakeShell;
const events = () =>
  shell.calls
    .filter((c) => c.cmd === "plugin:analytics|track_event")
    .map((c) => [c.args?.name, c.args?.props]);

function signedIn(record = user) {
  shell.files.set("auth-store.json", {
    rid: 77,
    data: new Map([
      [
        "auth-storage",
        JSON.stringify({
          state: { token: "tok", user: record, profile: null, isAuthenticated: true },
          version: 0,
        }),
      ],
    ]),
  });
}

const path = () => window.location.pathname;

beforeEach(() => {
  reloads.length = 0;
  shell = installFakeShell({
    "plugin:analytics|track_event": () => null,
    "plugin:window|set_content_protected": () => null,
  });
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  window.sessionStorage.clear();
});

describe("start-up and routing", () => {
  it("opens / as the Spanish sign-in page, recording both screens", async () => {
    stubBackend({});
    await renderApp("/");
    expect(
      await screen.findByRole("heading", { name: "Te damos la bienvenida a quillbay" }),
    ).toBeVisible();
    expect(path()).toBe("/login");
    expect(events().filter(([name]) => name === "screen_view")).toEqual([
      ["screen_view", { name: "/" }],
      ["screen_view", { name: "/login" }],
    ]);
  });

  it("keeps a restored sign-in: a complete user opening /login lands on the dashboard", async () => {
    signedIn();
    stubBackend({
      "GET /users/me/stats": { status: 200, body: { data: { balanceSeconds: 299 } } },
    });
    await renderApp("/login");
    await waitFor(() => {
      expect(path()).toBe("/dashboard");
    });
    const balance = await screen.findByText("4:59");
    expect(balance).toHaveAttribute("data-low", "true");
    expect(events().map(([name]) => name)).not.toContain("auth_logout");
  });

  it("returns to sign-in signed out on a 401 from the statistics", async () => {
    signedIn();
    stubBackend({ "GET /users/me/stats": { status: 401, body: { message: "unauthorized" } } });
    await renderApp("/dashboard");
    await waitFor(() => {
      expect(reloads).toEqual(["/login"]);
    });
    const stored = JSON.parse(
      String(shell.files.get("auth-store.json")?.data.get("auth-storage")),
    ) as { state: unknown };
    expect(stored.state).toEqual({
      token: null,
      user: null,
      profile: null,
      isAuthenticated: false,
    });
    expect(
      events().filter(([name]) => name === "error_occurred" || name === "auth_logout"),
    ).toEqual([
      ["error_occurred", { message: "API Error: /users/me/stats", code: 401 }],
      ["auth_logout", undefined],
    ]);
  });

  it("records a click and a screen view for each sidebar click, also on the same item", async () => {
    signedIn();
    stubBackend({
      "GET /users/me/stats": { status: 200, body: { data: { balanceSeconds: 300 } } },
    });
    await renderApp("/dashboard");
    const profiles = await screen.findByRole("button", { name: "Perfiles" });
    const before = events().length;
    fireEvent.click(profiles);
    fireEvent.click(profiles);
    await waitFor(() => {
      expect(
        events()
          .slice(before)
          .map(([name]) => name),
      ).toEqual(["button_click", "screen_view", "button_click", "screen_view"]);
    });
    expect(profiles).toHaveAttribute("aria-current", "page");
    expect(await screen.findByText("5:00")).not.toHaveAttribute("data-low");
  });
});

describe("sign-in page", () => {
  async function signIn(gmail: string, pin: string) {
    fireEvent.change(await screen.findByLabelText("Correo Gmail"), { target: { value: gmail } });
    pin.split("").forEach((digit, i) => {
      fireEvent.change(screen.getByLabelText(`PIN de acceso ${String(i + 1)}`), {
        target: { value: digit },
      });
    });
    fireEvent.click(screen.getByRole("button", { name: "Iniciar sesión" }));
  }

  it("shows the Spanish message and records both errors on a wrong PIN, staying put", async () => {
    stubBackend({
      "POST /auth/login": { status: 401, body: { message: "errors.auth.invalid_credentials" } },
    });
    await renderApp("/login");
    await signIn("Ana.Lopez@gmail.com", "9999");
    expect(await screen.findByText("Email o Pin incorrecto.")).toBeVisible();
    expect(events().filter(([name]) => name === "error_occurred")).toEqual([
      ["error_occurred", { message: "API Error: /auth/login", code: 401 }],
      ["error_occurred", { message: "Login failed", code: 401 }],
    ]);
    expect(reloads).toEqual([]);
    expect(path()).toBe("/login");
  });

  it("records a network error and an unknown code when no response arrives", async () => {
    stubBackend({ "POST /auth/login": "no-response" });
    await renderApp("/login");
    await signIn("ana", "1234");
    await screen.findByText("Email o Pin incorrecto.");
    expect(events().filter(([name]) => name === "error_occurred")).toEqual([
      ["error_occurred", { message: "API Error: /auth/login", code: "network_error" }],
      ["error_occurred", { message: "Login failed", code: "unknown" }],
    ]);
  });

  it("signs in with the full address and goes to the next step, replacing the entry", async () => {
    const backend = stubBackend({
      "POST /auth/login": {
        status: 200,
        body: { data: { access_token: "t", user: { ...user, onboardingCompleted: false } } },
      },
    });
    await renderApp("/login");
    const length = window.history.length;
    await signIn("Ana.Lopez@anything", "1234");
    await waitFor(() => {
      expect(path()).toBe("/onboarding");
    });
    expect(window.history.length).toBe(length);
    expect(backend.bodies[0]).toEqual({ email: "ana.lopez@gmail.com", password: "1234" });
    expect(events()).toContainEqual(["auth_login", { method: "email-pin" }]);
  });

  it("shows the validation messages after a submit and sends nothing", async () => {
    const backend = stubBackend({});
    await renderApp("/login");
    fireEvent.click(await screen.findByRole("button", { name: "Iniciar sesión" }));
    expect(await screen.findByText("El correo es requerido")).toBeVisible();
    expect(screen.getByText("El PIN es requerido")).toBeVisible();
    expect(backend.requests).toEqual([]);
  });

  it("shows the PIN-recovery notice once", async () => {
    window.sessionStorage.setItem("pinRecoverySuccess", "Listo, revisa tu correo");
    stubBackend({});
    const view = await renderApp("/login");
    expect(await screen.findByText("Listo, revisa tu correo")).toBeVisible();
    view.unmount();
    await renderApp("/login");
    await screen.findByRole("heading", { name: "Te damos la bienvenida a quillbay" });
    expect(screen.queryByText("Listo, revisa tu correo")).toBeNull();
  });
});

describe("verification page", () => {
  it("offers resend only after the 60-second countdown", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      signedIn({ ...user, isVerified: false, onboardingCompleted: false });
      stubBackend({ "POST /users/me/resend-otp": { status: 200, body: { data: { sent: true } } } });
      await renderApp("/verify-otp");
      expect(await screen.findByRole("button", { name: "Reenviar en 60s" })).toBeDisabled();
      for (let second = 0; second < 59; second++) {
        await act(async () => {
          await vi.advanceTimersByTimeAsync(1_000);
        });
      }
      expect(screen.getByRole("button", { name: "Reenviar en 1s" })).toBeDisabled();
      await act(async () => {
        await vi.advanceTimersByTimeAsync(1_000);
      });
      fireEvent.click(screen.getByRole("button", { name: "Reenviar código" }));
      expect(await screen.findByText("Te enviamos un nuevo código al correo")).toBeVisible();
      expect(screen.getByRole("button", { name: "Reenviar en 60s" })).toBeDisabled();
      expect(events()).toContainEqual(["button_click", { action: "resend_otp" }]);
    } finally {
      vi.useRealTimers();
    }
  });
});
