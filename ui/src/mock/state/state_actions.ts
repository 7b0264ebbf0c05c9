// Edits of the shared state. Every reply that carries the list replaces the table; a
// refused delete or clear says so and lists again what the engine still holds.

import { isDesktop } from "../../bridge/host";
import { commands } from "../../gen/commands";
import { errorToast } from "../../workbench/toasts";
import { asCoreError } from "../../workbench/types";
import { loadSharedState, setMockState } from "../mock_store";

export interface StateActionsEnv {
  desktop: () => boolean;
  commands: Pick<typeof commands, "mockStateSet" | "mockStateDelete" | "mockStateClear" | "mockStateList">;
}

let env: StateActionsEnv = { desktop: isDesktop, commands };

export function setStateActionsEnv(given: StateActionsEnv): void {
  env = given;
}

async function relist(): Promise<void> {
  const reply = await env.commands.mockStateList();
  if (reply.status === "ok") setMockState({ sharedState: reply.data, sharedStateKeys: reply.data.length });
}

export async function reloadSharedState(): Promise<void> {
  if (env.desktop()) await loadSharedState();
}

/** Saves the text as it was typed; true when the engine kept it. */
export async function saveStateKey(key: string, value: string): Promise<boolean> {
  if (!env.desktop()) return false;
  const reply = await env.commands.mockStateSet(key, value);
  if (reply.status === "error") {
    errorToast("State not saved", asCoreError(reply.error));
    return false;
  }
  setMockState({ sharedState: reply.data, sharedStateKeys: reply.data.length });
  return true;
}

export async function deleteStateKey(key: string): Promise<void> {
  if (!env.desktop()) return;
  const reply = await env.commands.mockStateDelete(key);
  if (reply.status === "error") {
    errorToast("Key not deleted", asCoreError(reply.error));
    await relist();
    return;
  }
  setMockState({ sharedState: reply.data, sharedStateKeys: reply.data.length });
}

export async function clearSharedState(): Promise<void> {
  if (!env.desktop()) return;
  const reply = await env.commands.mockStateClear();
  if (reply.status === "error") {
    errorToast("Shared state not cleared", asCoreError(reply.error));
    await relist();
    return;
  }
  setMockState({ sharedState: [], sharedStateKeys: 0 });
}
