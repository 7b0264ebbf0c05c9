// The environment editor's working copy: the shown environment's name, colour and
// variables as the user edits them, reset from the engine's record whenever that record
// changes (another selection, or any reload of the environments).

import { createEffect, createMemo, on, onCleanup } from "solid-js";
import { createStore, produce, unwrap } from "solid-js/store";
import type { EnvironmentDetail, EnvironmentVariable } from "../gen/commands";
import { setEnvironmentState } from "./environment_store";
import { storageValueFor, unreadableSecretIds } from "./environment_texts";

export interface EditorDraft {
  name: string;
  color: string | null;
  variables: EnvironmentVariable[];
  dirty: boolean;
  saving: boolean;
  filter: string;
  /** Ids of secret rows whose value is shown in clear. */
  revealed: string[];
  /** Ids of secret rows whose value the keychain could not give, shown as such until the
   *  user chooses to replace the value. */
  unreadable: string[];
  /** The same rows as the engine listed them, by id, with the slot reference they were
   *  listed with: while such a row's value is empty it goes back under that slot, so the
   *  save keeps the value for the keychain that holds it. */
  listedUnreadable: Record<string, string>;
}

function fromRecord(env: EnvironmentDetail | undefined): EditorDraft {
  return {
    name: env?.name ?? "",
    color: env?.color ?? null,
    variables: env ? structuredClone(unwrap(env.variables)) : [],
    dirty: false,
    saving: false,
    filter: "",
    revealed: [],
    unreadable: unreadableSecretIds(env),
    listedUnreadable: Object.fromEntries(
      (env?.variables ?? []).filter((v) => unreadableSecretIds(env).includes(v.id)).map((v) => [v.id, v.storage_value]),
    ),
  };
}

export type VariableField = "key" | "value" | "is_secret" | "enabled" | "description";

/** A working copy that follows `record()`. Its dirty flag is published to the side
 *  panel while the editor lives, and cleared when it goes away. */
export function createEditorDraft(source: () => EnvironmentDetail | undefined) {
  // A reload gives every record a new object, so identity tells a changed record.
  const record = createMemo(source);
  const [draft, setDraft] = createStore<EditorDraft>(fromRecord(record()));
  createEffect(on(record, (env) => setDraft(fromRecord(env)), { defer: true }));
  createEffect(() => setEnvironmentState("editorDirty", draft.dirty));
  onCleanup(() => setEnvironmentState("editorDirty", false));

  const envId = () => record()?.id ?? "";

  const setVariable = (id: string, field: VariableField, value: string | boolean) =>
    setDraft(
      produce((d) => {
        const variable = d.variables.find((v) => v.id === id);
        if (!variable) return;
        (variable as unknown as Record<string, unknown>)[field] = value;
        const listedSlot = d.listedUnreadable[id];
        variable.storage_value =
          listedSlot !== undefined && variable.value === "" ? listedSlot : storageValueFor(envId(), variable);
        d.dirty = true;
      }),
    );

  return {
    draft,
    setName: (name: string) => setDraft({ name, dirty: true }),
    setColor: (color: string | null) => setDraft({ color, dirty: true }),
    setFilter: (filter: string) => setDraft("filter", filter),
    setSaving: (saving: boolean) => setDraft("saving", saving),
    markSaved: () => setDraft("dirty", false),
    setVariable,
    /** Offers a secret that did not read for a new value; saved empty, it stays as it was. */
    replaceUnreadable: (id: string) =>
      setDraft(
        produce((d) => {
          d.unreadable = d.unreadable.filter((x) => x !== id);
          d.revealed = d.revealed.includes(id) ? d.revealed : [...d.revealed, id];
        }),
      ),
    toggleReveal: (id: string) =>
      setDraft("revealed", (ids) => (ids.includes(id) ? ids.filter((x) => x !== id) : [...ids, id])),
    removeVariable: (id: string) =>
      setDraft(
        produce((d) => {
          d.variables = d.variables.filter((v) => v.id !== id);
          d.dirty = true;
        }),
      ),
    /** Appends an empty plain variable, clears the filter; returns its id. */
    addVariable: (): string => {
      const id = `var-${Date.now()}-${draft.variables.length + 1}`;
      setDraft(
        produce((d) => {
          d.variables.push({ id, key: "", value: "", storage_value: "", is_secret: false, enabled: true, description: "" });
          d.filter = "";
          d.dirty = true;
        }),
      );
      return id;
    },
  };
}

export type EditorDraftApi = ReturnType<typeof createEditorDraft>;

/** Whether a secret row's value could not be read from this keychain. */
export function isUnreadable(draft: EditorDraft, id: string): boolean {
  return draft.unreadable.includes(id);
}

/** A signal-free helper for the view: whether a secret row's value is revealed. */
export function isRevealed(draft: EditorDraft, id: string): boolean {
  return draft.revealed.includes(id);
}
