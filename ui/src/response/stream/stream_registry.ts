// The response streams of the request tabs, by tab id. Reading a tab's stream subscribes
// to the registry's counter, which moves whenever a buffer is added, removed or moved.

import { createSignal } from "solid-js";
import type { StreamCloseReason, StreamMessage } from "../../gen/commands";
import { browserClock, ResponseStreamBuffer, type FrameClock } from "./stream_buffer";

/** How long after a send ends a stream still live is closed by the send itself, ms. */
export const FINISH_DELAY_MS = 750;

const responseStreams = new Map<string, ResponseStreamBuffer>();
/** Tab ids a stream moved away from, to the id it moved to: a send still running under
 *  the old id keeps feeding the moved stream. */
const movedTo = new Map<string, string>();
const [registryVersion, setRegistryVersion] = createSignal(0);
let clock: FrameClock = browserClock;

const changed = () => setRegistryVersion((n) => n + 1);

/** Test seam: the frame and timer clock new buffers use. */
export function setStreamClock(next: FrameClock): void {
  clock = next;
}

function currentId(tabId: string): string {
  let id = tabId;
  for (let hops = 0; hops < 16 && movedTo.has(id); hops++) id = movedTo.get(id)!;
  return id;
}

export function routeStreamMessage(sentAs: string, message: StreamMessage): void {
  const tabId = currentId(sentAs);
  if (message.type === "opened") {
    responseStreams.set(tabId, new ResponseStreamBuffer(message, clock));
    changed();
    return;
  }
  responseStreams.get(tabId)?.handle(message);
}

export function finishStreamLater(sentAs: string, reason: StreamCloseReason, message: string): void {
  const buffer = responseStreams.get(currentId(sentAs));
  if (!buffer || buffer.meta().status !== "live") return;
  clock.later(() => buffer.finish(reason, message), FINISH_DELAY_MS);
}

export function moveStream(oldTabId: string, newTabId: string): void {
  const buffer = responseStreams.get(oldTabId);
  if (oldTabId === newTabId || !buffer) return;
  responseStreams.delete(oldTabId);
  responseStreams.set(newTabId, buffer);
  movedTo.set(oldTabId, newTabId);
  changed();
}

export function dropStream(tabId: string): void {
  movedTo.delete(tabId);
  for (const [from, to] of movedTo) if (to === tabId) movedTo.delete(from);
  if (responseStreams.delete(tabId)) changed();
}

export function streamOf(tabId: string): ResponseStreamBuffer | undefined {
  registryVersion();
  return responseStreams.get(tabId);
}
