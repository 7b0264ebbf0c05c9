// A labelled list of chips with a text field: Enter, "," or leaving the field commits
// the text (split at commas), Backspace in an empty field removes the last chip.

import { createSignal, For } from "solid-js";
import { X } from "lucide-solid";
import { splitChipText } from "./diff_options";
import type { ChipState } from "./diff_texts";

export interface IgnoreChipInputProps {
  label: string;
  placeholder: string;
  values: readonly string[];
  onAdd: (value: string) => void;
  onRemove: (value: string) => void;
  /** The error or hint of one chip, if any. */
  stateOf?: (value: string) => ChipState;
  testId?: string;
}

export function IgnoreChipInput(props: IgnoreChipInputProps) {
  const [text, setText] = createSignal("");
  let field!: HTMLInputElement;
  const commit = () => {
    const parts = splitChipText(text());
    setText("");
    field.value = "";
    for (const part of parts) props.onAdd(part);
  };
  return (
    <label class="flex min-w-0 flex-1 items-center gap-1.5 text-sm" data-testid={props.testId}>
      <span class="shrink-0 text-secondary">{props.label}</span>
      <span class="field flex min-h-8 min-w-0 flex-1 flex-wrap items-center gap-1 !py-1" onClick={() => field.focus()}>
        <For each={props.values}>
          {(value) => {
            const state = () => props.stateOf?.(value) ?? null;
            const colour = () => (state()?.kind === "error" ? "rose" : state()?.kind === "hint" ? "neutral" : "blue");
            return (
              <span
                class={`pill pill-${colour()} max-w-64 font-mono`}
                classList={{ "line-through": state()?.kind === "hint" }}
                title={state()?.text ?? `Ignored: ${value}`}
                data-testid="ignore-chip"
                data-state={state()?.kind ?? "normal"}
              >
                <span class="truncate">{value}</span>
                <button
                  type="button"
                  class="-mr-1 rounded-full p-0.5 hover:bg-black/10"
                  aria-label={`Stop ignoring ${value}`}
                  onClick={(e) => {
                    e.stopPropagation();
                    props.onRemove(value);
                  }}
                >
                  <X size={10} />
                </button>
              </span>
            );
          }}
        </For>
        <input
          ref={field}
          class="min-w-24 flex-1 bg-transparent font-mono text-sm outline-none"
          aria-label={props.label}
          placeholder={props.values.length ? "" : props.placeholder}
          spellcheck={false}
          value={text()}
          onInput={(e) => setText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" || e.key === ",") {
              e.preventDefault();
              commit();
            } else if (e.key === "Backspace" && text() === "" && props.values.length) {
              e.preventDefault();
              props.onRemove(props.values[props.values.length - 1]);
            }
          }}
          onBlur={commit}
        />
      </span>
    </label>
  );
}
