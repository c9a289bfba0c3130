export { NOT_IN_SHELL_MESSAGE, invoke, isShell, listen, shellInfo } from "./bridge";
export type { QuillbayShellBridge, ShellEvent, UnlistenFn } from "./bridge";
export * from "./commands";
export { AUTH_STORE_FILE, authStoreStorage, createKeyValueStorage } from "./storage";
export type { KeyValueStorage } from "./storage";
export { openExternal } from "./external";
export { trackEvent } from "./analytics";
