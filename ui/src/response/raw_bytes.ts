// Raw-byte commands (rows of a view, wire captures) answer bytes, not JSON; a failure is
// the engine's error reply or a bridge failure, turned here into one message.

import { invokeBytes } from "../bridge/invoke";

export type BytesReply = { ok: true; bytes: Uint8Array } | { ok: false; message: string };

function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  if (reason && typeof reason === "object" && "message" in reason) return String((reason as { message: unknown }).message);
  return String(reason);
}

export async function fetchBytes(cmd: string, args: Record<string, unknown>): Promise<BytesReply> {
  try {
    return { ok: true, bytes: await invokeBytes(cmd, args) };
  } catch (reason) {
    return { ok: false, message: failureText(reason) };
  }
}
