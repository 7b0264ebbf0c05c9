// A per-call channel: the engine numbers each message with `index` from 0 and may close
// the channel with an end frame carrying the next index. Frames can arrive out of order;
// the handler sees messages strictly in index order, and the channel unregisters once
// everything before the end frame has been handed over.

import { hostBridge, type ChannelFrame } from "./host";

export const CHANNEL_PREFIX = "__CHANNEL__:";

/** Where channels register their receiving function (the host bridge in the app). */
export interface ChannelRegistry {
  registerChannel(receive: (frame: ChannelFrame) => void): number;
  unregisterChannel(id: number): void;
}

/** Channels of a page without a host (no engine to reach): ids only, nothing arrives. */
let previewIds = 0;
const previewRegistry: ChannelRegistry = {
  registerChannel: () => ++previewIds,
  unregisterChannel: () => {},
};

/** A handler failure must not stop delivery: it is re-raised on the next microtask. */
function reraise(error: unknown): void {
  queueMicrotask(() => {
    throw error;
  });
}

export class EventChannel<T = unknown> {
  readonly id: number;
  private handler: (message: T) => void;
  private nextIndex = 0;
  private readonly pending = new Map<number, T>();
  private endIndex: number | undefined;
  private closed = false;
  private readonly registry: ChannelRegistry;

  constructor(handler: (message: T) => void = () => {}, registry?: ChannelRegistry) {
    this.handler = handler;
    this.registry = registry ?? hostBridge() ?? previewRegistry;
    this.id = this.registry.registerChannel((frame) => this.receive(frame));
  }

  /** Replaces the handler; later messages go to the new one. */
  set onmessage(handler: (message: T) => void) {
    this.handler = handler;
  }

  get isClosed(): boolean {
    return this.closed;
  }

  receive(frame: ChannelFrame): void {
    if (this.closed) return;
    if ("end" in frame && frame.end !== undefined) {
      if (frame.index === this.nextIndex) this.close();
      else this.endIndex = frame.index;
      return;
    }
    if (frame.index !== this.nextIndex) {
      if (frame.index > this.nextIndex) this.pending.set(frame.index, frame.message as T);
      return;
    }
    this.deliver(frame.message as T);
    while (this.pending.has(this.nextIndex)) {
      const message = this.pending.get(this.nextIndex) as T;
      this.pending.delete(this.nextIndex);
      this.deliver(message);
    }
    if (this.endIndex !== undefined && this.nextIndex === this.endIndex) this.close();
  }

  /** The form a channel takes inside a command's arguments. */
  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }

  private deliver(message: T): void {
    this.nextIndex += 1;
    try {
      this.handler(message);
    } catch (error) {
      reraise(error);
    }
  }

  private close(): void {
    this.closed = true;
    this.pending.clear();
    this.registry.unregisterChannel(this.id);
  }
}
