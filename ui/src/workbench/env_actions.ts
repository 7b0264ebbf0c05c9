// Writing one variable of the active environment (from a field's hover card).

import { unwrap } from "solid-js/store";
import { commands } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { makeId } from "../lib/ids";
import { loadEnvironments, refreshEngineHealth } from "./engine_actions";
import { activeEnvironment } from "./environment_store";
import { errorToast, showToast } from "./toasts";
import { asCoreError } from "./types";

/** Updates the variable (or appends a new, non-secret, enabled one) and saves the
 *  environment. False when there is no active environment or the engine refused. */
export async function setActiveEnvironmentVariable(name: string, value: string): Promise<boolean> {
  const env = activeEnvironment();
  if (!env || !isDesktop()) return false;
  const variables = structuredClone(unwrap(env.variables));
  const existing = variables.find((v) => v.key.trim() === name);
  if (existing) {
    existing.value = value;
    if (!existing.is_secret) existing.storage_value = value;
  } else {
    variables.push({ id: makeId("var"), key: name, value, storage_value: value, is_secret: false, enabled: true, description: "" });
  }
  const reply = await commands.upsertEnvironment(env.id, env.name, env.is_active, variables, env.color);
  if (reply.status === "error") {
    errorToast("Could not save the environment", asCoreError(reply.error));
    return false;
  }
  await Promise.all([loadEnvironments(), refreshEngineHealth()]);
  showToast({ kind: "success", title: `${existing ? "Updated" : "Added"} {{${name}}}`, message: `Saved in '${env.name}'.` });
  return true;
}
