// What a live send transmits: the payload with the JSON keys the user ticked off removed
// by the engine, or the payload as typed when nothing is ticked off.

import { commands, type CommandReply } from "../gen/commands";

export async function preparePayload(
  payload: string,
  language: "json" | null,
  disabledPaths: readonly string[],
): Promise<CommandReply<string>> {
  if (language === null || disabledPaths.length === 0 || payload.trim() === "") return { status: "ok", data: payload };
  return commands.stripDisabledBodyPaths(payload, "json", [...disabledPaths]);
}
