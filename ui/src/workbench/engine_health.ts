// The engine's health as the status bar shows it, read anew after a change elsewhere.

import { commands } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { engineState, setEngineState } from "./engine_store";

/** Reads the engine's health. A bridge that fails before the first answer (no engine
 *  behind it, or a refused token) leaves the engine unreachable. */
export async function refreshEngineHealth(): Promise<void> {
  if (!isDesktop()) {
    setEngineState("reach", "unreachable");
    return;
  }
  let reply;
  try {
    reply = await commands.getEngineHealth();
  } catch {
    if (engineState.reach !== "connected") setEngineState("reach", "unreachable");
    return;
  }
  if (reply.status === "ok") setEngineState({ reach: "connected", engineHealth: reply.data });
}
