// "Compare responses": any two of the open tabs' latest responses and the loaded
// history entries, with the pair preselected each time the picker opens.

import { createMemo, createSignal, For, Show } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { ArrowLeftRight, GitCompare, X } from "lucide-solid";
import { searchHistoryEntries } from "../../history/history_actions";
import { historyState } from "../../history/history_store";
import { tabsState } from "../../workbench/tabs_store";
import { closeComparePicker, comparePicker, openDiff } from "./diff_store";
import { defaultPair, historyOption, tabOption, type PickerOption } from "./picker_options";

export function CompareResponsesDialog() {
  return (
    <Dialog.Root open={comparePicker() !== null} onOpenChange={(open) => !open && closeComparePicker()}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Show when={comparePicker()} keyed>
          {(picker) => <ComparePickerContent tabId={picker.tabId} />}
        </Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function OptionSelect(props: { label: string; value: string | null; options: PickerOption[]; onChange: (v: string) => void }) {
  const group = (g: PickerOption["group"]) => props.options.filter((o) => o.group === g);
  return (
    <label class="flex min-w-0 flex-1 flex-col gap-1 text-sm text-secondary">
      {props.label}
      <select class="field w-full text-md text-primary" aria-label={props.label} value={props.value ?? ""} onChange={(e) => props.onChange(e.currentTarget.value)}>
        <Show when={group("tabs").length}>
          <optgroup label="Open tabs (latest response)">
            <For each={group("tabs")}>{(o) => <option value={o.value} selected={o.value === props.value}>{o.label}</option>}</For>
          </optgroup>
        </Show>
        <Show when={group("history").length}>
          <optgroup label="History">
            <For each={group("history")}>{(o) => <option value={o.value} selected={o.value === props.value}>{o.label}</option>}</For>
          </optgroup>
        </Show>
      </select>
    </label>
  );
}

function ComparePickerContent(props: { tabId: string }) {
  const options = createMemo<PickerOption[]>(() => {
    const list: PickerOption[] = [];
    for (const tab of tabsState.tabs) {
      const result = tabsState.responses[tab.id];
      if (result) list.push(tabOption(tab, result));
    }
    for (const entry of historyState.historySearch.entries) list.push(historyOption(entry));
    return list;
  });
  const own = () => {
    const result = tabsState.responses[props.tabId];
    return result ? `exec:${result.execution_id}` : null;
  };
  const first = defaultPair(options(), own());
  const [a, setA] = createSignal<string | null>(first.a);
  const [b, setB] = createSignal<string | null>(first.b);
  const [touched, setTouched] = createSignal(false);
  // The history list is searched again on opening; its answer may change the defaults
  // until the user picks something.
  void searchHistoryEntries(historyState.historyQuery).then(() => {
    if (touched()) return;
    const pair = defaultPair(options(), own());
    setA(pair.a);
    setB(pair.b);
  });
  const find = (v: string | null) => options().find((o) => o.value === v);
  const same = () => a() !== null && a() === b();
  const valid = () => !!find(a()) && !!find(b()) && !same();
  const compare = () => {
    const left = find(a());
    const right = find(b());
    if (!left || !right || same()) return;
    openDiff({ kind: "sources", left: left.source, right: right.source });
  };
  return (
    <Dialog.Content
      class="fixed left-1/2 top-[12vh] z-50 flex w-[min(760px,calc(100vw-2rem))] -translate-x-1/2 flex-col gap-4 rounded-2xl border border-strong bg-elevated p-5 shadow-popover outline-none"
      data-testid="compare-responses-dialog"
    >
      <div class="flex items-center justify-between">
        <Dialog.Title class="flex items-center gap-2 text-lg font-semibold text-primary">
          <GitCompare size={16} class="text-accent" /> Compare responses
        </Dialog.Title>
        <Dialog.CloseButton class="icon-btn" aria-label="Close">
          <X size={15} />
        </Dialog.CloseButton>
      </div>
      <Show
        when={options().length >= 2}
        fallback={<p class="text-md text-secondary">Send at least two requests first: responses of open tabs and History entries can be compared.</p>}
      >
        <div class="flex items-end gap-2">
          <OptionSelect label="A (left)" value={a()} options={options()} onChange={(v) => (setTouched(true), setA(v))} />
          <button
            class="btn !h-9 !w-9 shrink-0 !p-0"
            title="Swap"
            aria-label="Swap"
            onClick={() => {
              setTouched(true);
              const x = a();
              setA(b());
              setB(x);
            }}
          >
            <ArrowLeftRight size={14} />
          </button>
          <OptionSelect label="B (right)" value={b()} options={options()} onChange={(v) => (setTouched(true), setB(v))} />
        </div>
        <Show when={same()}>
          <p class="text-sm text-error">Pick two different responses.</p>
        </Show>
        <p class="text-sm text-secondary">
          Tab responses keep their full timing; only the 16 most recent responses stay in memory. History entries are read from SQLite (bodies over 256 KB from
          their offloaded file).
        </p>
      </Show>
      <div class="flex justify-end gap-2">
        <button class="btn" onClick={closeComparePicker}>
          Cancel
        </button>
        <button class="btn btn-primary" disabled={!valid()} onClick={compare}>
          <GitCompare size={14} /> Compare
        </button>
      </div>
    </Dialog.Content>
  );
}
