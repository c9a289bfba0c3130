import { describe, expect, it, vi } from "vitest";
import { installFakeShell, shellRejects } from "@/test/fake-shell";
import { openExternal } from "./external";

const url = "https://quillbay.ai/extension";

describe("openExternal", () => {
  it("asks the shell to open the page and leaves the web view alone", async () => {
    const shell = installFakeShell({ open_url: () => null });
    const open = vi.spyOn(window, "open").mockReturnValue(null);

    await openExternal(url);

    expect(shell.calls).toEqual([{ cmd: "open_url", args: { url } }]);
    expect(open).not.toHaveBeenCalled();
  });

  it("lets the caller see the shell's failure", async () => {
    installFakeShell({ open_url: () => shellRejects("Invalid URL: x") });
    await expect(openExternal("x")).rejects.toBe("Invalid URL: x");
  });

  it("opens a new tab without an opener in a browser", async () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    await openExternal(url);
    expect(open).toHaveBeenCalledWith(url, "_blank", "noopener");
  });
});
