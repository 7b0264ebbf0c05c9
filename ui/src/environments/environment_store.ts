// The environments as the engine lists them, and what the editor shows beside them.

import { createStore } from "solid-js/store";
import type { EnvironmentDetail, SecretInspectionReport } from "../gen/commands";

export interface EnvironmentState {
  environmentDetails: EnvironmentDetail[];
  /** The environment the editor shows; empty when none was chosen. */
  selectedEnvIdForEdit: string;
  /** Per environment id: the stored variables JSON as the engine keeps it. */
  rawEnvironmentSqliteJson: Record<string, string>;
  /** Per "<environment id>:<key>": what the keychain holds for a secret variable. */
  secretInspections: Record<string, SecretInspectionReport>;
  /** The editor has unsaved changes (the side panel asks before leaving them). */
  editorDirty: boolean;
  /** The side panel's "New Environment" form is open. */
  createFormOpen: boolean;
}

export const [environmentState, setEnvironmentState] = createStore<EnvironmentState>({
  environmentDetails: [],
  selectedEnvIdForEdit: "",
  rawEnvironmentSqliteJson: {},
  secretInspections: {},
  editorDirty: false,
  createFormOpen: false,
});

export function activeEnvironment(): EnvironmentDetail | undefined {
  return environmentState.environmentDetails.find((e) => e.is_active);
}

/** The environment the editor shows: the chosen one, else the first. */
export function shownEnvironment(): EnvironmentDetail | undefined {
  const list = environmentState.environmentDetails;
  return list.find((e) => e.id === environmentState.selectedEnvIdForEdit) ?? list[0];
}
