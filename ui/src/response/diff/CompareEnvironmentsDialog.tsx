// "Compare across environments": one tab's request sent to two environments at once,
// the answers opened as a diff.

import { createSignal, For, Show } from "solid-js";
import { unwrap } from "solid-js/store";
import * as Dialog from "@kobalte/core/dialog";
import { Layers, Play, X } from "lucide-solid";
import { activeEnvironment, environmentState } from "../../environments/environment_store";
import { methodColour } from "../../workbench/pills";
import { tabsState } from "../../workbench/tabs_store";
import { Pill } from "../../ui/Pill";
import { closeEnvironmentPicker, environmentPicker, openDiff } from "./diff_store";
import { defaultEnvironments } from "./picker_options";

export function CompareEnvironmentsDialog() {
  return (
    <Dialog.Root open={environmentPicker() !== null} onOpenChange={(open) => !open && closeEnvironmentPicker()}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Show when={environmentPicker()} keyed>
          {(tabId) => <EnvironmentPickerContent tabId={tabId} />}
        </Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function EnvironmentSelectField(props: { label: string; value: string | null; onChange: (v: string) => void }) {
  const colour = () => environmentState.environmentDetails.find((e) => e.id === props.value)?.color ?? "transparent";
  return (
    <label class="flex min-w-0 flex-1 flex-col gap-1 text-sm text-secondary">
      {props.label}
      <span class="flex items-center gap-2">
        <span class="h-2.5 w-2.5 shrink-0 rounded-full" style={{ background: colour() }} />
        <select class="field w-full text-md text-primary" aria-label={props.label} value={props.value ?? ""} onChange={(e) => props.onChange(e.currentTarget.value)}>
          <For each={environmentState.environmentDetails}>{(e) => <option value={e.id} selected={e.id === props.value}>{e.name}</option>}</For>
        </select>
      </span>
    </label>
  );
}

function EnvironmentPickerContent(props: { tabId: string }) {
  const tab = () => tabsState.tabs.find((t) => t.id === props.tabId);
  const first = defaultEnvironments(environmentState.environmentDetails);
  const [a, setA] = createSignal<string | null>(first.a);
  const [b, setB] = createSignal<string | null>(first.b);
  const enough = () => environmentState.environmentDetails.length >= 2;
  const known = (id: string | null) => environmentState.environmentDetails.some((e) => e.id === id);
  const ready = () => !!tab() && known(a()) && known(b()) && !!tab()!.url.trim();
  const run = () => {
    const t = tab();
    if (!t || !ready()) return;
    openDiff({ kind: "environments", tabId: t.id, tab: structuredClone(unwrap(t)), leftEnvId: a()!, rightEnvId: b()! });
  };
  return (
    <Dialog.Content
      class="fixed left-1/2 top-[12vh] z-50 flex w-[min(640px,calc(100vw-2rem))] -translate-x-1/2 flex-col gap-4 rounded-2xl border border-strong bg-elevated p-5 shadow-popover outline-none"
      data-testid="compare-environments-dialog"
    >
      <div class="flex items-center justify-between">
        <Dialog.Title class="flex items-center gap-2 text-lg font-semibold text-primary">
          <Layers size={16} class="text-accent" /> Compare across environments
        </Dialog.Title>
        <Dialog.CloseButton class="icon-btn" aria-label="Close">
          <X size={15} />
        </Dialog.CloseButton>
      </div>
      <Show when={tab()}>
        {(t) => (
          <div class="flex min-w-0 items-center gap-2 text-md">
            <Pill colour={methodColour(t().method)}>{t().method}</Pill>
            <span class="shrink-0 font-medium">{t().name}</span>
            <span class="min-w-0 truncate font-mono text-sm text-secondary" title={t().url}>
              {t().url}
            </span>
          </div>
        )}
      </Show>
      <Show when={enough()} fallback={<p class="text-md text-secondary">Create a second environment first (Environments in the activity rail).</p>}>
        <div class="flex gap-3">
          <EnvironmentSelectField label="A (left)" value={a()} onChange={setA} />
          <EnvironmentSelectField label="B (right)" value={b()} onChange={setB} />
        </div>
      </Show>
      <p class="text-sm text-secondary">
        Both requests are sent at the same time, each with its own environment's variables. The active environment ({activeEnvironment()?.name ?? "none"}) is not
        changed, and both runs are recorded in History.
      </p>
      <div class="flex justify-end gap-2">
        <button class="btn" onClick={closeEnvironmentPicker}>
          Cancel
        </button>
        <button class="btn btn-primary" disabled={!ready()} onClick={run}>
          <Play size={14} /> Run & Diff
        </button>
      </div>
    </Dialog.Content>
  );
}
