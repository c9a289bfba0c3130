// Typed wrappers for the shell's native commands. The command names are the shell's own and must
// match its command table exactly. Failures reject with the shell's message (a string); callers
// log them rather than show them to the user.
import { invoke } from "./bridge";

export interface NativeAudioStatus {
  readonly supported: boolean;
  readonly capturing: boolean;
  readonly has_permission: boolean;
}

/** Event carrying one captured system-audio chunk. */
export const NATIVE_AUDIO_EVENT = "native-audio";

export function getNativeAudioStatus(): Promise<NativeAudioStatus> {
  return invoke<NativeAudioStatus>("get_native_audio_status");
}

/** Resolves to whether the screen-recording permission is granted. */
export function requestNativeAudioPermission(): Promise<boolean> {
  return invoke<boolean>("request_native_audio_permission");
}

export function startNativeAudioCapture(): Promise<null> {
  return invoke<null>("start_native_audio_capture");
}

export function stopNativeAudioCapture(): Promise<null> {
  return invoke<null>("stop_native_audio_capture");
}

/** Switches the main window to the compact, always-on-top interview overlay. */
export function enterInterviewMode(): Promise<null> {
  return invoke<null>("enter_interview_mode");
}

export function exitInterviewMode(): Promise<null> {
  return invoke<null>("exit_interview_mode");
}

/** Opens `url` in the shell's payment window. */
export function openUrl(url: string): Promise<null> {
  return invoke<null>("open_url", { url });
}

export function openSystemSettingsScreenRecording(): Promise<null> {
  return invoke<null>("open_system_settings_screen_recording");
}

/** Restarts the application; the promise never settles because the page goes away. */
export function restartApp(): Promise<never> {
  return invoke<never>("restart_app");
}
