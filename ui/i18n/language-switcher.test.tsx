import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { i18next, setLanguage } from ".";
import { LanguageSwitcher } from "./language-switcher";

afterEach(async () => {
  await setLanguage("es");
});

// The menu's code arrives on the first open; these check that the gesture which asked for it
// still opens the menu, as it would once loaded.
describe("language switcher, first open", () => {
  it.each([
    ["a primary press", (b: HTMLElement) => fireEvent.pointerDown(b, { button: 0 }), false],
    ["Enter", (b: HTMLElement) => fireEvent.keyDown(b, { key: "Enter" }), true],
    ["ArrowDown", (b: HTMLElement) => fireEvent.keyDown(b, { key: "ArrowDown" }), true],
  ])("opens the menu on %s", async (_, open, firstItemFocused) => {
    render(<LanguageSwitcher />);
    const button = screen.getByTestId("language-switcher");
    expect(button).toHaveAttribute("aria-expanded", "false");
    open(button);
    const spanish = await screen.findByRole("menuitem", { name: "Español" });
    expect(screen.getByTestId("language-switcher")).toHaveAttribute("aria-expanded", "true");
    if (firstItemFocused) expect(spanish).toHaveFocus();
    else expect(spanish).not.toHaveFocus();
  });

  it.each([
    ["a secondary press", (b: HTMLElement) => fireEvent.pointerDown(b, { button: 2 })],
    ["Ctrl with a primary press", (b: HTMLElement) => fireEvent.pointerDown(b, { ctrlKey: true })],
    ["Tab", (b: HTMLElement) => fireEvent.keyDown(b, { key: "Tab" })],
  ])("stays closed on %s", (_, press) => {
    render(<LanguageSwitcher />);
    const button = screen.getByTestId("language-switcher");
    press(button);
    // Asking for the menu swaps the button for the loading one at once.
    expect(screen.getByTestId("language-switcher")).toBe(button);
  });

  it("switches the language from the menu it opened", async () => {
    render(<LanguageSwitcher />);
    fireEvent.pointerDown(screen.getByTestId("language-switcher"), { button: 0 });
    fireEvent.click(await screen.findByRole("menuitem", { name: "Inglés" }));
    await waitFor(() => {
      expect(i18next.language).toBe("en");
    });
    expect(screen.getByTestId("language-switcher")).toHaveTextContent("EN");
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
