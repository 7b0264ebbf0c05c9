// What the protocol panels do with engine replies: a bridge failure read as an error reply,
// the message of an error, the banner a send leaves, and JSON beautified for the composer.

import { commands, type CommandReply } from "../gen/commands";
import { asCoreError } from "../workbench/types";
import { unresolvedList } from "../workbench/websocket_actions";

/** A panel's banner: an error, a notice (something to know about a send that went out),
 *  or information in the secondary colour. */
export interface Banner {
  text: string;
  tone: "error" | "notice" | "info";
}

/** The banner after a send: its error, or the variables that had no value and went out as
 *  literal text, after `lead` ("Sent;", "Published;", …). */
export function sentBanner(
  reply: CommandReply<{ unresolved_variables: string[] }>,
  lead: string,
  tone: Banner["tone"] = "notice",
): Banner | null {
  if (reply.status === "error") return { tone: "error", text: asCoreError(reply.error).message };
  const names = reply.data.unresolved_variables;
  if (names.length === 0) return null;
  return { tone, text: `${lead} these variables have no value and went out as literal text: ${unresolvedList(names)}` };
}

/** The call's reply; a failure of the bridge itself becomes an error reply. */
export async function replyOf<T>(call: () => Promise<CommandReply<T>>): Promise<CommandReply<T>> {
  try {
    return await call();
  } catch (e) {
    return { status: "error", error: { kind: "Internal", message: e instanceof Error ? e.message : String(e) } };
  }
}

/** The message of an error reply, or null for a success. */
export function errorOf<T>(reply: CommandReply<T>): string | null {
  return reply.status === "error" ? asCoreError(reply.error).message : null;
}

/** Beautifies a JSON payload through the engine: the indented text, or the banner's error. */
export async function beautifyPayload(payload: string): Promise<{ text: string } | { error: string }> {
  const reply = await replyOf(() => commands.formatJsonBody(payload));
  if (reply.status === "error") return { error: asCoreError(reply.error).message };
  if (!reply.data.valid_json) return { error: reply.data.error ?? "Not valid JSON" };
  // A valid payload too large to lay out comes back as written, with the reason.
  if (reply.data.error) return { error: reply.data.error };
  return { text: reply.data.text };
}
