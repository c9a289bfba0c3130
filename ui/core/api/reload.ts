/** Reloads the whole interface at `path`, discarding every in-memory state. */
export function reloadInterfaceAt(path: string): void {
  window.location.replace(path);
}
