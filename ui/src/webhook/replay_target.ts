// The last replay target, kept in the web view's storage; any failure to read or write it
// falls back to the default without a word.

export const REPLAY_TARGET_KEY = "corvanite.webhook.replayTarget";
export const DEFAULT_REPLAY_TARGET = "http://localhost:3000/api/webhooks";

export function storedReplayTarget(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): string {
  try {
    return storage?.getItem(REPLAY_TARGET_KEY) || DEFAULT_REPLAY_TARGET;
  } catch {
    return DEFAULT_REPLAY_TARGET;
  }
}

export function storeReplayTarget(url: string, storage: Pick<Storage, "setItem"> | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(REPLAY_TARGET_KEY, url);
  } catch {
    // Not kept: the next start offers the default again.
  }
}
