// The building blocks of the network settings form: a titled section, a labelled row,
// a check box row, and a file path row with its Browse button; and how a section hands
// a changed field to the form.

import { Show, type JSX } from "solid-js";
import { openDialog, type DialogFilter } from "../bridge/plugins";
import type { NetworkSettings } from "../workbench/tab_types";

export type NetworkFieldSetter = <K extends keyof NetworkSettings>(field: K, value: NetworkSettings[K]) => void;

export function FormSection(props: { title: string; hint?: string; children: JSX.Element; testId?: string }) {
  return (
    <section class="space-y-2.5" data-testid={props.testId} aria-label={props.title}>
      <div>
        <h3 class="text-md font-semibold">{props.title}</h3>
        <Show when={props.hint}>
          <p class="mt-0.5 text-sm text-secondary">{props.hint}</p>
        </Show>
      </div>
      {props.children}
    </section>
  );
}

/** A label column and the control; in a narrow form (a request's pane) the label stands
 *  above the control. */
export function FormRow(props: { label: string; for: string; children: JSX.Element }) {
  return (
    <div class="grid grid-cols-1 gap-1 @lg:grid-cols-[10rem_minmax(0,1fr)] @lg:items-center @lg:gap-3">
      <label class="text-md text-secondary" for={props.for}>
        {props.label}
      </label>
      <div class="min-w-0">{props.children}</div>
    </div>
  );
}

export function CheckRow(props: {
  id: string;
  label: string;
  hint?: string;
  checked: boolean;
  disabled: boolean;
  onChange: (checked: boolean) => void;
}) {
  return (
    <div>
      <label class="inline-flex items-center gap-2 text-md" for={props.id}>
        <input id={props.id} type="checkbox" checked={props.checked} disabled={props.disabled} onChange={(e) => props.onChange(e.currentTarget.checked)} />
        {props.label}
      </label>
      <Show when={props.hint}>
        <p class="ml-6 text-sm text-secondary">{props.hint}</p>
      </Show>
    </div>
  );
}

/** A typed path with a Browse button; a dialog that fails or is dismissed changes nothing. */
export function PathRow(props: {
  id: string;
  label: string;
  value: string;
  placeholder: string;
  filter: DialogFilter;
  disabled: boolean;
  onChange: (path: string) => void;
}) {
  const browse = async () => {
    try {
      const chosen = await openDialog({ directory: false, multiple: false, filters: [props.filter] });
      if (typeof chosen === "string") props.onChange(chosen);
    } catch {
      /* no dialog here: the path is typed */
    }
  };
  return (
    <FormRow label={props.label} for={props.id}>
      <div class="flex gap-2">
        <input
          id={props.id}
          class="field !h-8 min-w-0 flex-1 font-mono text-sm"
          spellcheck={false}
          autocomplete="off"
          placeholder={props.placeholder}
          value={props.value}
          disabled={props.disabled}
          onInput={(e) => props.onChange(e.currentTarget.value)}
        />
        <button class="btn btn-sm shrink-0" disabled={props.disabled} aria-label={`Browse for ${props.label}`} onClick={() => void browse()}>
          Browse
        </button>
      </div>
    </FormRow>
  );
}

/** A number field that stores at least 0; anything that is not a number stores 0. */
export function countFrom(text: string): number {
  const n = Number(text.trim());
  return Number.isFinite(n) ? Math.max(0, Math.trunc(n)) : 0;
}
