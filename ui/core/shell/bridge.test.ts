import { describe, expect, it, vi } from "vitest";
import { installFakeShell, shellRejects } from "@/test/fake-shell";
import { NOT_IN_SHELL_MESSAGE, invoke, isShell, listen, shellInfo } from "./bridge";
import {
  enterInterviewMode,
  exitInterviewMode,
  getNativeAudioStatus,
  openSystemSettingsScreenRecording,
  openUrl,
  requestNativeAudioPermission,
  restartApp,
  startNativeAudioCapture,
  stopNativeAudioCapture,
} from "./commands";

describe("outside the shell", () => {
  it("reports no shell and refuses commands with a clear error", async () => {
    expect(isShell()).toBe(false);
    expect(shellInfo()).toBeNull();
    await expect(invoke("get_native_audio_status")).rejects.toThrow(
      new Error(NOT_IN_SHELL_MESSAGE),
    );
  });

  it("listens to nothing and hands back a harmless unlisten", async () => {
    const unlisten = await listen("native-audio", () => undefined);
    expect(() => {
      unlisten();
    }).not.toThrow();
  });
});

describe("invoke", () => {
  it("routes the command and its arguments and resolves with the shell's answer", async () => {
    const shell = installFakeShell({ echo: (args) => ({ got: args }) });
    expect(isShell()).toBe(true);
    expect(shellInfo()).toEqual({ platform: "linux", version: "0.1.2" });

    await expect(invoke("echo", { a: 1 })).resolves.toEqual({ got: { a: 1 } });
    await expect(invoke("echo")).resolves.toEqual({ got: undefined });
    expect(shell.calls).toEqual([
      { cmd: "echo", args: { a: 1 } },
      { cmd: "echo", args: undefined },
    ]);
  });

  it("passes the shell's rejection string through unchanged", async () => {
    installFakeShell({
      "plugin:window|set_content_protected": () => shellRejects("not supported on this platform"),
    });
    await expect(
      invoke("plugin:window|set_content_protected", { label: "main", value: true }),
    ).rejects.toBe("not supported on this platform");
  });

  it("turns a bridge that throws into a rejection", async () => {
    window.__QUILLBAY__ = {
      platform: "linux",
      version: "0.1.2",
      invoke: () => {
        throw new Error("bridge gone");
      },
      listen: () => 0,
      unlisten: () => undefined,
    };
    await expect(invoke("restart_app")).rejects.toThrow("bridge gone");
  });
});

describe("native commands", () => {
  it.each([
    [getNativeAudioStatus, "get_native_audio_status", undefined],
    [requestNativeAudioPermission, "request_native_audio_permission", undefined],
    [startNativeAudioCapture, "start_native_audio_capture", undefined],
    [stopNativeAudioCapture, "stop_native_audio_capture", undefined],
    [enterInterviewMode, "enter_interview_mode", undefined],
    [exitInterviewMode, "exit_interview_mode", undefined],
    [
      () => openUrl("https://pay.example.test/c/1"),
      "open_url",
      { url: "https://pay.example.test/c/1" },
    ],
    [openSystemSettingsScreenRecording, "open_system_settings_screen_recording", undefined],
    [restartApp, "restart_app", undefined],
  ] as const)("%o invokes %s", async (command, cmd, args) => {
    const shell = installFakeShell({ [cmd]: () => "answer" });
    await expect(command()).resolves.toBe("answer");
    expect(shell.calls).toEqual([{ cmd, args }]);
  });

  it("reads the audio status object as the shell sends it", async () => {
    const status = { supported: true, capturing: false, has_permission: false };
    installFakeShell({ get_native_audio_status: () => status });
    await expect(getNativeAudioStatus()).resolves.toEqual(status);
  });
});

describe("listen", () => {
  it("delivers events of its name until unlistened", async () => {
    const shell = installFakeShell();
    const audio = vi.fn();
    const other = vi.fn();
    const unlisten = await listen<number[]>("native-audio", audio);
    await listen("something-else", other);

    shell.emit("native-audio", [1, 2]);
    unlisten();
    unlisten();
    shell.emit("native-audio", [3, 4]);

    expect(audio.mock.calls).toEqual([[{ event: "native-audio", payload: [1, 2] }]]);
    expect(other).not.toHaveBeenCalled();
    expect(shell.unlistened).toHaveLength(1);
    expect(shell.unlistened[0]?.[0]).toBe("native-audio");
  });
});
