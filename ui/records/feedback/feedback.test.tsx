import { fireEvent, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "@/test/fake-shell";
import { renderApp, stubBackend, type Backend } from "@/test/render-app";

const user = {
  id: "u1",
  email: "ana@gmail.com",
  fullName: "Ana López",
  isVerified: true,
  onboardingCompleted: true,
  balanceSeconds: 900,
  createdAt: "2025-01-01T00:00:00Z",
};

let backend: Backend;

beforeEach(async () => {
  const shell = installFakeShell({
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
  backend = stubBackend({
    "GET /users/me/stats": { status: 200, body: { data: { balanceSeconds: 900 } } },
    "POST /feedback": { status: 201, body: { data: { id: "f1" } } },
  });
  await renderApp("/dashboard");
});

const open = async () => {
  fireEvent.click(await screen.findByRole("button", { name: "¿Cómo fue tu experiencia?" }));
  return screen.findByRole("dialog");
};
const star = (n: number) => {
  fireEvent.click(screen.getByRole("button", { name: `Valorar con ${String(n)} estrellas` }));
};
const sent = () => backend.bodies.filter((_, i) => backend.requests[i] === "POST /feedback");

describe("feedback from the floating button", () => {
  it("sends the last star chosen with a null comment, then thanks the user", async () => {
    await open();
    star(4);
    star(3);
    fireEvent.click(screen.getByRole("button", { name: "Enviar" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(await screen.findByText("¡Gracias por tu comentario!")).toBeVisible();
    expect(sent()).toEqual([
      { userId: "u1", sessionId: null, rating: 3, feedbackText: null, sessionType: "interview" },
    ]);
  });

  it("sends the comment as typed", async () => {
    await open();
    star(5);
    fireEvent.change(screen.getByLabelText("¿Algo que quieras contarnos? (opcional)"), {
      target: { value: "Muy útil" },
    });
    fireEvent.click(screen.getByRole("button", { name: "Enviar" }));
    await waitFor(() => {
      expect(sent()).toEqual([expect.objectContaining({ rating: 5, feedbackText: "Muy útil" })]);
    });
  });

  it("keeps the stars after skipping and sends nothing without stars", async () => {
    await open();
    star(2);
    fireEvent.click(screen.getByRole("button", { name: "Omitir" }));
    await open();
    expect(screen.getByRole("button", { name: "Valorar con 2 estrellas" })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
    expect(screen.getByRole("button", { name: "Valorar con 3 estrellas" })).toHaveAttribute(
      "aria-pressed",
      "false",
    );
    fireEvent.click(screen.getByRole("button", { name: "Omitir" }));
    await open();
    star(2);
    fireEvent.click(screen.getByRole("button", { name: "Enviar" }));
    await open();
    fireEvent.click(screen.getByRole("button", { name: "Enviar" })); // no star chosen
    expect(screen.queryByRole("dialog")).toBeNull();
    await waitFor(() => {
      expect(sent()).toHaveLength(1);
    });
  });
});
