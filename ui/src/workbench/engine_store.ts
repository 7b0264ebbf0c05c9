// What the engine last reported about itself, and whether it can be reached at all.

import { createStore } from "solid-js/store";
import type { EngineHealthReport } from "../gen/commands";
import type { NetworkSettings } from "./tab_types";
import { networkDefaults } from "./tab_defaults";

/** "waiting" until the first health answer; "unreachable" when there is no bridge to the
 *  engine or the bridge failed before the engine answered. */
export type EngineReach = "waiting" | "connected" | "unreachable";

export interface EngineState {
  reach: EngineReach;
  /** Null until the engine has answered. */
  engineHealth: EngineHealthReport | null;
  globalNetwork: NetworkSettings;
}

export const [engineState, setEngineState] = createStore<EngineState>({
  reach: "waiting",
  engineHealth: null,
  globalNetwork: networkDefaults(),
});
