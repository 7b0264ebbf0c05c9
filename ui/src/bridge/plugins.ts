// Thin wrappers over the shell's plugin commands (`plugin:<plugin>|<command>`), which
// the permission set of the main window governs.

import { invoke } from "./invoke";

export interface DialogFilter {
  name: string;
  extensions: string[];
}
export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
  filters?: DialogFilter[];
  defaultPath?: string;
}
export type SaveDialogOptions = Omit<OpenDialogOptions, "directory" | "multiple">;
export type MessageKind = "info" | "warning" | "error";
export type MessageButtons =
  | "YesNo"
  | "OkCancel"
  | "Ok"
  | { OkCancelCustom: [string, string] }
  | { YesNoCancelCustom: [string, string, string] }
  | { OkCustom: string };

export function openDialog(options: OpenDialogOptions = {}): Promise<string | string[] | null> {
  return invoke("plugin:dialog|open", { options: Object.freeze({ ...options }) });
}

export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke("plugin:dialog|save", { options: Object.freeze({ ...options }) });
}

/** Buttons as the caller names them, encoded as the dialog plugin expects. */
export function encodeButtons(
  buttons: string | { ok: string; cancel: string } | { yes: string; no: string; cancel: string } | { ok: string },
): MessageButtons {
  if (typeof buttons === "string") return buttons as MessageButtons;
  if ("yes" in buttons) return { YesNoCancelCustom: [buttons.yes, buttons.no, buttons.cancel] };
  if ("cancel" in buttons) return { OkCancelCustom: [buttons.ok, buttons.cancel] };
  return { OkCustom: buttons.ok };
}

export function messageDialog(
  message: string,
  options: { title?: string; kind?: MessageKind; buttons?: MessageButtons } = {},
): Promise<string> {
  return invoke("plugin:dialog|message", { message, title: options.title, kind: options.kind, buttons: options.buttons });
}

export interface AskOptions {
  title?: string;
  kind?: MessageKind;
  okLabel?: string;
  cancelLabel?: string;
}

export async function ask(message: string, options: AskOptions = {}): Promise<boolean> {
  const custom = options.okLabel !== undefined || options.cancelLabel !== undefined;
  const ok = options.okLabel ?? "Yes";
  const buttons = custom ? encodeButtons({ ok, cancel: options.cancelLabel ?? "No" }) : "YesNo";
  return (await messageDialog(message, { title: options.title, kind: options.kind, buttons })) === ok;
}

export async function confirm(message: string, options: AskOptions = {}): Promise<boolean> {
  const custom = options.okLabel !== undefined || options.cancelLabel !== undefined;
  const ok = options.okLabel ?? "Ok";
  const buttons = custom ? encodeButtons({ ok, cancel: options.cancelLabel ?? "Cancel" }) : "OkCancel";
  return (await messageDialog(message, { title: options.title, kind: options.kind, buttons })) === ok;
}

export function message(text: string, options: { title?: string; kind?: MessageKind; okLabel?: string } = {}) {
  const buttons = options.okLabel !== undefined ? encodeButtons({ ok: options.okLabel }) : undefined;
  return messageDialog(text, { title: options.title, kind: options.kind, buttons });
}

/** Opens an address in the user's browser. Only http and https are ever opened; the
 *  shell checks the same. */
export async function openExternal(url: string): Promise<void> {
  if (!/^https?:\/\/\S+$/i.test(url)) throw new Error(`Only http and https addresses can be opened: ${url}`);
  await invoke("plugin:shell|open", { path: url });
}

/** Copies a text through the clipboard plugin, and through the web view's own clipboard
 *  when the plugin refuses or fails (the permission set of the main window refuses it). */
export async function copyTextWithFallback(text: string): Promise<void> {
  try {
    await invoke("plugin:clipboard-manager|write_text", { text });
  } catch {
    await copyThroughPage(text);
  }
}

/** Copies a text through the web view's own clipboard alone, with no plugin call. */
export async function copyThroughPage(text: string): Promise<void> {
  await navigator.clipboard.writeText(text);
}

/** How the page itself asks for a confirmation (title, message, confirm label) when the
 *  dialog plugin is unavailable, as in a browser. */
export type PageConfirm = (title: string, text: string, confirmLabel: string) => Promise<boolean>;

let pageConfirm: PageConfirm = async (_title, text) => window.confirm(text);

/** The interface installs its own confirmation dialog here once it is mounted. */
export function setPageConfirm(ask: PageConfirm): void {
  pageConfirm = ask;
}

/** Asks before a destructive action; falls back to the page's own confirmation when the
 *  dialog plugin is unavailable. */
export async function confirmAction(title: string, text: string, confirmLabel: string): Promise<boolean> {
  try {
    return await ask(text, { title, kind: "warning", okLabel: confirmLabel, cancelLabel: "Cancel" });
  } catch {
    return pageConfirm(title, text, confirmLabel);
  }
}
