import { fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell, type FakeShell } from "@/test/fake-shell";
import { renderApp, stubBackend } from "@/test/render-app";

const user = {
  id: "u1",
  email: "ana@gmail.com",
  fullName: "Ana López",
  isVerified: true,
  onboardingCompleted: false,
  balanceSeconds: 900,
  createdAt: "2025-01-01T00:00:00Z",
};

let shell: FakeShell;
const clicks = () =>
  shell.calls
    .filter((c) => c.cmd === "plugin:analytics|track_event")
    .map((c) => [c.args?.name, c.args?.props])
    .filter(([name]) => name === "button_click" || name === "onboarding_complete");

beforeEach(() => {
  shell = installFakeShell({
    "plugin:analytics|track_event": () => null,
    "plugin:window|set_content_protected": () => null,
  });
  vi.spyOn(console, "info").mockImplementation(() => undefined);
  shell.files.set("auth-store.json", {
    rid: 1,
    data: new Map([
      [
        "auth-storage",
        JSON.stringify({
          state: { token: "t", user, profile: null, isAuthenticated: true },
          version: 0,
        }),
      ],
    ]),
  });
});

describe("onboarding", () => {
  it("walks the steps, recording each one left, and completes into the dashboard", async () => {
    let completions = 0;
    stubBackend({
      "PATCH /users/me/onboarding": () =>
        ++completions === 1
          ? { status: 500, body: { message: "boom" } }
          : { status: 200, body: { data: { ...user, onboardingCompleted: true } } },
      "GET /users/me/stats": { status: 200, body: { data: { balanceSeconds: 900 } } },
    });
    await renderApp("/onboarding");
    expect(await screen.findByRole("progressbar")).toHaveAttribute("aria-valuenow", "25");
    expect(screen.getByText("Características principales:")).toBeVisible();
    for (let i = 0; i < 3; i++) fireEvent.click(screen.getByRole("button", { name: "Siguiente" }));
    expect(screen.getByRole("progressbar")).toHaveAttribute("aria-valuenow", "100");
    expect(
      screen.getByText(
        "Sin esta extensión, la IA no puede escuchar ni responder durante las entrevistas.",
      ),
    ).toBeVisible();

    fireEvent.click(screen.getByRole("button", { name: "Comenzar mi primera entrevista" }));
    expect(
      await screen.findByText("No pudimos completar el onboarding. Inténtalo de nuevo."),
    ).toBeVisible();
    fireEvent.click(screen.getByRole("button", { name: "Comenzar mi primera entrevista" }));
    expect(
      screen.queryByText("No pudimos completar el onboarding. Inténtalo de nuevo."),
    ).toBeNull();

    await waitFor(() => {
      expect(window.location.pathname).toBe("/dashboard");
    });
    expect(clicks()).toEqual([
      ["button_click", { action: "onboarding_next", step: "welcome" }],
      ["button_click", { action: "onboarding_next", step: "privacy" }],
      ["button_click", { action: "onboarding_next", step: "time" }],
      ["onboarding_complete", undefined],
    ]);
  });

  it("can finish from the fourth step chosen directly", async () => {
    stubBackend({
      "PATCH /users/me/onboarding": {
        status: 200,
        body: { data: { ...user, onboardingCompleted: true } },
      },
      "GET /users/me/stats": { status: 200, body: { data: { balanceSeconds: 900 } } },
    });
    await renderApp("/onboarding");
    fireEvent.click(await screen.findByRole("button", { name: /Extensión de Chrome: Esencial/ }));
    fireEvent.click(screen.getByRole("button", { name: "Comenzar mi primera entrevista" }));
    await waitFor(() => {
      expect(window.location.pathname).toBe("/dashboard");
    });
  });
});
