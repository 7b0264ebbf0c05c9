// The environments as the engine lists them.

import { createStore } from "solid-js/store";
import type { EnvironmentDetail } from "../gen/commands";

export interface EnvironmentState {
  environmentDetails: EnvironmentDetail[];
  /** The environment the editor shows; empty when none was chosen. */
  selectedEnvIdForEdit: string;
}

export const [environmentState, setEnvironmentState] = createStore<EnvironmentState>({
  environmentDetails: [],
  selectedEnvIdForEdit: "",
});

export function activeEnvironment(): EnvironmentDetail | undefined {
  return environmentState.environmentDetails.find((e) => e.is_active);
}
