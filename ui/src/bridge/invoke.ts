// Invoking engine commands. Engine errors are values: every binding resolves to a
// CommandReply, and callers branch on `status` instead of catching.

import { hostBridge } from "./host";

export type CoreErrorKind =
  | "InvalidConfig"
  | "StorageError"
  | "NetworkError"
  | "TlsError"
  | "Cancelled"
  | "SerializationError"
  | "AuthError"
  | "SecretVaultError"
  /** A pre-request script failed or skipped the request (QRX-302). */
  | "ScriptError"
  | "NotFound"
  | "Internal";

/** Unified typed domain error for `corvanite-core`. */
export interface CoreError {
  kind: CoreErrorKind;
  message: string;
}

/** A failed body answers a CoreError; a call refused before its body ran (unknown
 *  command, bad argument) answers a plain text naming the command and the key. */
export type CommandReply<T> = { status: "ok"; data: T } | { status: "error"; error: CoreError | string };

/** Forwards to the bridge unchanged. Rejects with the engine's error reply (a plain
 *  value) when the command fails, with an Error when the bridge itself fails. */
export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const bridge = hostBridge();
  if (!bridge) return Promise.reject(new Error("The engine is reachable only in the Corvanite app"));
  return bridge.invoke(cmd, args) as Promise<T>;
}

/** Turns an invoke into a CommandReply: an Error is a bridge failure and is rethrown;
 *  any other rejection value is the command's error. */
export async function toReply<T>(call: Promise<T>): Promise<CommandReply<T>> {
  try {
    return { status: "ok", data: await call };
  } catch (reason) {
    if (reason instanceof Error) throw reason;
    return { status: "error", error: reason as CoreError | string };
  }
}

/** A raw-byte command: resolves to the bytes, rejects on failure. */
export async function invokeBytes(cmd: string, args: Record<string, unknown>): Promise<Uint8Array> {
  const result = await invoke<unknown>(cmd, args);
  if (result instanceof Uint8Array) return result;
  if (result instanceof ArrayBuffer) return new Uint8Array(result);
  if (Array.isArray(result)) return Uint8Array.from(result as number[]);
  throw new Error(`Command ${cmd} did not reply with bytes`);
}
