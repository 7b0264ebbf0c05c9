// What the Paste tab knows about its text: nothing yet, waiting for the engine, not
// reachable outside the desktop application, not recognised, rejected with a message, or
// recognised as a request. Detection waits for a pause in typing and skips texts longer
// than the limit until Import is pressed.

import type { CommandReply, PastedRequest } from "../gen/commands";
import { asCoreError } from "../workbench/types";
import { debounce, LatestCall } from "./latest_call";

/** Typing pause before the engine is asked, in milliseconds. */
export const DETECT_DELAY_MS = 200;
/** Texts longer than this (in UTF-16 units) are detected only when Import is pressed. */
export const DETECT_LIMIT = 256 * 1024;

export type Detection =
  | { kind: "empty" }
  | { kind: "loading" }
  | { kind: "browser" }
  | { kind: "unknown" }
  | { kind: "error"; message: string }
  | { kind: "ok"; pasted: PastedRequest };

export type DetectCall = (text: string) => Promise<CommandReply<PastedRequest | null>>;

export function detectionFromReply(reply: CommandReply<PastedRequest | null>): Detection {
  if (reply.status !== "ok") return { kind: "error", message: asCoreError(reply.error).message };
  return reply.data ? { kind: "ok", pasted: reply.data } : { kind: "unknown" };
}

/** Import is allowed with a text, in the desktop application, unless the engine said no. */
export function canImportPaste(text: string, desktop: boolean, state: Detection): boolean {
  return text.trim() !== "" && desktop && state.kind !== "error" && state.kind !== "unknown";
}

/** Drives detection for one Paste tab; `onState` receives every new state. */
export class PasteDetector {
  private readonly calls = new LatestCall();
  private readonly pause = debounce(DETECT_DELAY_MS);

  constructor(
    private readonly detect: DetectCall,
    private readonly desktop: () => boolean,
    private readonly onState: (state: Detection) => void,
  ) {}

  /** The text changed: a pending detection is dropped and a new one planned. */
  changed(text: string): void {
    const ticket = this.calls.begin();
    this.pause.cancel();
    if (text.trim() === "") return this.onState({ kind: "empty" });
    if (!this.desktop()) return this.onState({ kind: "browser" });
    if (text.length > DETECT_LIMIT) return this.onState({ kind: "empty" });
    this.onState({ kind: "loading" });
    this.pause.schedule(() => void this.run(ticket, text));
  }

  /** Detects at once (Import pressed before the result was there); resolves with the
   *  state, or null when a newer change superseded it. */
  async now(text: string): Promise<Detection | null> {
    const ticket = this.calls.begin();
    this.pause.cancel();
    this.onState({ kind: "loading" });
    return this.run(ticket, text);
  }

  dispose(): void {
    this.calls.invalidate();
    this.pause.cancel();
  }

  private async run(ticket: number, text: string): Promise<Detection | null> {
    let state: Detection;
    try {
      state = detectionFromReply(await this.detect(text));
    } catch (e) {
      state = { kind: "error", message: e instanceof Error ? e.message : String(e) };
    }
    if (!this.calls.isCurrent(ticket)) return null;
    this.onState(state);
    return state;
  }
}
