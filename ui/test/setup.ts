import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// The first render of a page loaded on demand compiles it, which can take a few seconds here.
configure({ asyncUtilTimeout: 10_000 });

// jsdom has no media queries; the interface only asks for the light/dark preference.
window.matchMedia = (query: string) =>
  ({
    matches: false,
    media: query,
    onchange: null,
    addEventListener: () => undefined,
    removeEventListener: () => undefined,
    dispatchEvent: () => false,
  }) as unknown as MediaQueryList;

afterEach(() => {
  cleanup();
  delete window.__QUILLBAY__;
  window.localStorage.clear();
});
