// Typed bindings of the engine commands. Kept by hand for the few commands that exist;
// the generated file (src/gen/commands.ts, from the engine's command table) replaces
// this list once the type registry exists, with the same names and reply form.

import { invoke, toReply, type CommandReply } from "./invoke";

export interface EngineHealthReport {
  status: string;
  version: string;
  uptime_secs: number;
}

export const commands = {
  /** The interface has rendered with its styles: show the (hidden) main window. */
  appReady: (): Promise<CommandReply<null>> => toReply(invoke<null>("app_ready")),
  getEngineHealth: (): Promise<CommandReply<EngineHealthReport>> =>
    toReply(invoke<EngineHealthReport>("get_engine_health")),
};
