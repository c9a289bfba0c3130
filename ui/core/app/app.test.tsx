import "@/i18n";
import { render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { installFakeShell } from "@/test/fake-shell";
import { App } from "./app";

describe("App", () => {
  it.each([
    ["in a browser", () => undefined, "Ejecutándose en el navegador."],
    [
      "in the shell",
      () => installFakeShell(),
      "Ejecutándose en la aplicación de escritorio (versión 0.1.2).",
    ],
  ])("renders the placeholder in Spanish %s and marks the page ready", (_, setUp, runtime) => {
    setUp();
    delete document.body.dataset.ready;
    window.history.replaceState(null, "", "/dashboard/anything");

    render(<App />);

    expect(screen.getByRole("heading", { name: "Quillbay" })).toBeInTheDocument();
    expect(screen.getByText("Quillbay se está cargando…")).toBeInTheDocument();
    expect(screen.getByText(runtime)).toBeInTheDocument();
    expect(document.body.dataset.ready).toBe("true");
  });
});
