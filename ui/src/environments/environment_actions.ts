// The environment actions: loading, opening the editor, saving with secrets in the
// keychain, deleting, writing one variable of the active environment, and the check of
// what the keychain holds for a secret.

import { batch } from "solid-js";
import { unwrap } from "solid-js/store";
import { commands, type EnvironmentDetail, type EnvironmentVariable } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { refreshEngineHealth } from "../workbench/engine_health";
import { setMainViewMode } from "../workbench/shell_actions";
import { errorToast, showToast } from "../workbench/toasts";
import { asCoreError } from "../workbench/types";
import { activeEnvironment, environmentState, setEnvironmentState } from "./environment_store";
import { keyedVariables, savedEnvironmentMessage } from "./environment_texts";

/** Fetches the stored variables JSON of one environment for the raw row card. */
export async function fetchRawEnvironmentRow(envId: string): Promise<void> {
  if (!isDesktop() || !envId) return;
  const reply = await commands.getRawEnvironmentSqliteJson(envId);
  if (reply.status === "ok") setEnvironmentState("rawEnvironmentSqliteJson", envId, reply.data);
}

/** Replaces the list with the engine's (an empty answer too: the window never keeps
 *  environments the engine does not have). The edited environment (or `preferredId`)
 *  stays selected while it exists, else the active one, else the first. */
export async function loadEnvironments(preferredId?: string): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.listEnvironmentDetails();
  if (reply.status === "error") {
    errorToast("Could not load the environments", asCoreError(reply.error));
    return;
  }
  const list = reply.data;
  const keep = list.find((e) => e.id === (preferredId ?? environmentState.selectedEnvIdForEdit));
  const selected = (keep ?? list.find((e) => e.is_active) ?? list[0])?.id ?? "";
  batch(() => {
    setEnvironmentState("environmentDetails", list);
    setEnvironmentState("selectedEnvIdForEdit", selected);
  });
  await fetchRawEnvironmentRow(selected);
}

export async function openEnvironmentEditor(id: string): Promise<void> {
  batch(() => {
    setEnvironmentState("selectedEnvIdForEdit", id);
    setMainViewMode("environment");
  });
  await fetchRawEnvironmentRow(id);
}

/** Asks the engine what the keychain holds for one secret variable. */
export async function checkEnvironmentSecret(envId: string, key: string): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.inspectEnvironmentSecret(envId, key);
  if (reply.status === "ok") setEnvironmentState("secretInspections", `${envId}:${key}`, reply.data);
}

export interface SaveToastTexts {
  title?: string;
  message?: string;
}

/** Saves an environment (a new one when `envId` is null) with its secrets in the
 *  keychain. Null for a blank name or when the engine refused (with a toast). */
export async function saveEnvironmentWithSecrets(
  envId: string | null,
  name: string,
  isActive: boolean,
  variables: EnvironmentVariable[],
  color: string | null,
  texts: SaveToastTexts = {},
): Promise<EnvironmentDetail | null> {
  if (!name.trim() || !isDesktop()) return null;
  const kept = keyedVariables(variables);
  const reply = await commands.upsertEnvironment(envId, name.trim(), isActive, kept, color);
  if (reply.status === "error") {
    errorToast("Environment Save Error", asCoreError(reply.error));
    return null;
  }
  const saved = reply.data;
  // The saved environment becomes the edited one together with the list that holds it.
  await Promise.all([loadEnvironments(saved.id), refreshEngineHealth(), fetchRawEnvironmentRow(saved.id)]);
  await Promise.all(saved.variables.filter((v) => v.is_secret).map((v) => checkEnvironmentSecret(saved.id, v.key)));
  showToast({
    kind: "success",
    title: texts.title ?? `Saved '${saved.name}' environment`,
    message: texts.message ?? savedEnvironmentMessage(saved.variables),
  });
  return saved;
}

/** Deletes an environment and its secrets; never the last one. */
export async function deleteEnvironmentById(id: string): Promise<void> {
  const list = environmentState.environmentDetails;
  const env = list.find((e) => e.id === id);
  if (!env || list.length <= 1 || !isDesktop()) return;
  const reply = await commands.deleteEnvironment(id);
  if (reply.status === "error") {
    errorToast("Could not delete environment", asCoreError(reply.error));
    return;
  }
  const first = reply.data[0]?.id ?? "";
  batch(() => {
    setEnvironmentState("environmentDetails", reply.data);
    setEnvironmentState("selectedEnvIdForEdit", first);
  });
  await Promise.all([refreshEngineHealth(), fetchRawEnvironmentRow(first)]);
  showToast({ kind: "success", title: `Deleted '${env.name}'`, message: "The environment and its secrets were removed." });
}

/** Sets one variable of the active environment (updating it, or appending a new plain,
 *  enabled one) and saves. False without an active environment, with a blank key, or
 *  when the save failed. */
export async function setActiveEnvironmentVariable(key: string, value: string): Promise<boolean> {
  const env = activeEnvironment();
  if (!env || !key.trim()) return false;
  const variables = structuredClone(unwrap(env.variables));
  const existing = variables.find((v) => v.key.trim() === key);
  if (existing) {
    existing.value = value;
    existing.enabled = true;
    if (!existing.is_secret) existing.storage_value = value;
  } else {
    variables.push({ id: `var-${Date.now()}`, key, value, storage_value: value, is_secret: false, enabled: true, description: "" });
  }
  const saved = await saveEnvironmentWithSecrets(env.id, env.name, true, variables, env.color, {
    title: `${existing ? "Updated" : "Added"} {{${key}}}`,
    message: `Saved in '${env.name}'.`,
  });
  return saved !== null;
}

/** The example secret of a new environment: a placeholder shaped like a live API key. */
export const EXAMPLE_SECRET_VALUE = "sk_live_xxxxxx";

/** The side panel's create form: a new active environment with one example secret;
 *  the editor opens on it. */
export async function createEnvironment(name: string): Promise<EnvironmentDetail | null> {
  if (!name.trim()) return null;
  const example: EnvironmentVariable = {
    id: `var-${Date.now()}`,
    key: "STRIPE_SECRET_KEY",
    value: EXAMPLE_SECRET_VALUE,
    storage_value: "",
    is_secret: true,
    enabled: true,
    description: "Stored in OS Keychain",
  };
  const saved = await saveEnvironmentWithSecrets(null, name, true, [example], null);
  if (saved) await openEnvironmentEditor(saved.id);
  return saved;
}
