// The selected section of the request editor: one value for the whole workspace, so the
// choice survives switching between tabs.

import { createSignal } from "solid-js";

export type EditorSection = "params" | "auth" | "headers" | "body" | "scripts" | "network";
const [editorSection, setEditorSection] = createSignal<EditorSection>("params");
export { editorSection, setEditorSection };

export const HEADER_SUGGESTIONS = [
  "Accept", "Accept-Encoding", "Accept-Language", "Authorization", "Cache-Control", "Content-Type", "Cookie",
  "If-Match", "If-None-Match", "Origin", "Referer", "User-Agent", "X-API-Key", "X-Request-ID",
];

export const METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE", "HEAD", "OPTIONS"] as const;
