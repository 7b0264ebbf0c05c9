// The two small per-tab stores of a GraphQL tab: the loaded schema (with its loading flag
// and last error) and the latest validation of the query, whose selected operation decides
// whether Send runs a query or a subscription.

import { createSignal, type Accessor, type Setter, type Signal } from "solid-js";
import { unwrap } from "solid-js/store";
import {
  commands,
  type CommandReply,
  type GraphqlOperationKind,
  type GraphqlSchemaInfo,
  type GraphqlValidation,
} from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { isDesktop } from "../bridge/host";
import { asCoreError } from "../workbench/types";
import { engineTab } from "../workbench/tab_identity";

export const PREVIEW_SCHEMA_MESSAGE =
  "The schema is fetched by the Corvanite engine: run the desktop application to load it.";

export interface GraphqlSchemaState {
  info: GraphqlSchemaInfo | null;
  loading: boolean;
  error: string | null;
}

const EMPTY_STATE: GraphqlSchemaState = Object.freeze({ info: null, loading: false, error: null });

/** What the stores reach outside themselves; tests give their own. */
export interface GraphqlStoreEnv {
  desktop: () => boolean;
  fetchSchema: (tab: RequestTabState) => Promise<CommandReply<GraphqlSchemaInfo>>;
}

const engineEnv: GraphqlStoreEnv = {
  desktop: isDesktop,
  fetchSchema: (tab) => commands.graphqlFetchSchema(engineTab(tab)),
};

let env: GraphqlStoreEnv = engineEnv;

export function setGraphqlStoreEnv(next?: Partial<GraphqlStoreEnv>): void {
  env = { ...engineEnv, ...next };
}

// Every write notifies readers, even with an equal value.
const newSchemaSignal = (): Signal<GraphqlSchemaState> => createSignal<GraphqlSchemaState>(EMPTY_STATE, { equals: false });
const newValidationSignal = (): Signal<GraphqlValidation | null> => createSignal<GraphqlValidation | null>(null, { equals: false });

const schemas = new Map<string, Signal<GraphqlSchemaState>>();
const validations = new Map<string, Signal<GraphqlValidation | null>>();
const [schemaCount, setSchemaCount] = createSignal(0);
const schemasChanged = () => setSchemaCount((n) => n + 1);

/** Grows when a schema entry is created, moved or removed. */
export const graphqlSchemasVersion: Accessor<number> = schemaCount;

function schemaEntry(tabId: string): Signal<GraphqlSchemaState> {
  let entry = schemas.get(tabId);
  if (!entry) {
    entry = newSchemaSignal();
    schemas.set(tabId, entry);
    schemasChanged();
  }
  return entry;
}

/** Freezes a loaded schema all the way down: it is read by many views and never edited. */
function deepFreeze<T>(value: T): T {
  if (value && typeof value === "object" && !Object.isFrozen(value)) {
    Object.freeze(value);
    for (const child of Object.values(value as object)) deepFreeze(child);
  }
  return value;
}

/** The tab's {info, loading, error}; a tab without an entry reads as {none, false, none}. */
export function graphqlSchemaState(tabId: string): GraphqlSchemaState {
  schemaCount();
  return schemas.get(tabId)?.[0]() ?? EMPTY_STATE;
}

/** The loaded schema's key, or null. */
export function graphqlSchemaKey(tabId: string): string | null {
  return graphqlSchemaState(tabId).info?.key ?? null;
}

/** Loads the tab's schema. A failed refresh keeps the schema loaded before, so completion
 *  and validation go on with it while the error shows. */
export async function fetchGraphqlSchema(tab: RequestTabState): Promise<GraphqlSchemaInfo | null> {
  const [read, write] = schemaEntry(tab.id);
  const old = read().info;
  write({ info: old, loading: true, error: null });
  if (!env.desktop()) {
    write({ info: old, loading: false, error: PREVIEW_SCHEMA_MESSAGE });
    return null;
  }
  const snapshot = structuredClone(unwrap(tab));
  let reply: CommandReply<GraphqlSchemaInfo>;
  try {
    reply = await env.fetchSchema(snapshot);
  } catch (e) {
    reply = { status: "error", error: { kind: "Internal", message: e instanceof Error ? e.message : String(e) } };
  }
  // The tab may have been closed or re-keyed meanwhile: the entry it had is the one written.
  const [current, set] = schemas.get(tab.id) ?? [read, write];
  if (reply.status === "error") {
    set({ info: current().info, loading: false, error: asCoreError(reply.error).message });
    return null;
  }
  set({ info: deepFreeze(reply.data), loading: false, error: null });
  return reply.data;
}

function validationEntry(tabId: string): Signal<GraphqlValidation | null> {
  let entry = validations.get(tabId);
  if (!entry) {
    entry = newValidationSignal();
    validations.set(tabId, entry);
  }
  return entry;
}

/** The tab's latest validation and its setter (created empty on first use). */
export function graphqlValidation(tabId: string): [Accessor<GraphqlValidation | null>, Setter<GraphqlValidation | null>] {
  schemaCount();
  const [read, write] = validationEntry(tabId);
  return [read, write];
}

/** The kind of the operation the latest validation selects, or null when none is. */
export function selectedOperationKind(tabId: string): GraphqlOperationKind | null {
  const validation = graphqlValidation(tabId)[0]();
  if (!validation || validation.selected == null) return null;
  return validation.operations[validation.selected]?.kind ?? null;
}

/** The tab was saved under a new id: its schema and validation follow. */
export function rekeyGraphql(oldId: string, newId: string): void {
  if (oldId === newId) return;
  const validation = validations.get(oldId);
  if (validation) {
    validations.delete(oldId);
    validations.set(newId, validation);
  }
  const schema = schemas.get(oldId);
  if (schema) {
    schemas.delete(oldId);
    schemas.set(newId, schema);
    schemasChanged();
  }
}

/** The tab is closing: both entries go. */
export function releaseGraphql(tabId: string): void {
  validations.delete(tabId);
  if (schemas.delete(tabId)) schemasChanged();
}
