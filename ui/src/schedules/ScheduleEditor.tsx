// The editor card of one schedule: name, target, cron with presets and the next runs, the
// latency limit, the alert and enabled boxes, and Run Now, save and delete.

import { For, Show } from "solid-js";
import { CalendarClock, Trash2 } from "lucide-solid";
import type { Schedule } from "../gen/commands";
import { Field } from "../ui/Field";
import { collectionState } from "../collections/collection_store";
import { engineState } from "../workbench/engine_store";
import { flowState } from "../flows/flow_store";
import { editSchedule, openSchedule, runScheduleNow, saveSchedule, scheduleItem, scheduleState } from "./schedule_store";
import { confirmDeleteSchedule, localeDateTime } from "./schedule_actions";
import { CRON_PRESETS, latencyValue, nameForTarget, presetActive } from "./schedule_forms";

const CARD = "rounded-xl border border-subtle bg-panel";

export function ScheduleEditor() {
  const draft = () => scheduleState.draft!;
  const isNew = () => scheduleState.selectedId === "new";
  const id = () => scheduleState.selectedId ?? "";
  const running = () => scheduleState.runningNow.includes(id()) || !!scheduleItem(id())?.running;
  const target = () => draft().target;
  const collection = () => {
    const t = target();
    return t.kind === "collection" ? collectionState.collections.find((c) => c.id === t.collection_id) : undefined;
  };
  const folders = () => [...(collection()?.folders ?? [])].map((f) => f.relative_path).sort();
  const edit = (change: (d: Schedule) => void) => editSchedule(change);
  const targetName = (t: Schedule["target"]) =>
    t.kind === "flow"
      ? flowState.list.find((f) => f.id === t.flow_id)?.name
      : collectionState.collections.find((c) => c.id === t.collection_id)?.name;
  /** A new target; a name still the old target's default follows it. */
  const retarget = (next: Schedule["target"]) =>
    edit((d) => {
      d.name = nameForTarget(d.name, targetName(d.target), targetName(next));
      d.target = next;
    });
  const setKind = (kind: string) =>
    retarget(
      kind === "flow"
        ? { kind: "flow", flow_id: flowState.list[0]?.id ?? "" }
        : { kind: "collection", collection_id: collectionState.collections[0]?.id ?? "", folder_path: null },
    );
  return (
    <section class={`${CARD} flex flex-col gap-3 p-4`} aria-label="Schedule editor" data-testid="schedule-editor">
      <div class="flex flex-wrap items-center gap-2">
        <CalendarClock size={18} class="text-accent" />
        <h2 class="min-w-0 flex-1 truncate text-lg font-semibold text-primary">{isNew() ? "New Schedule" : draft().name}</h2>
        <button class="text-sm text-accent hover:underline" onClick={() => openSchedule(null)}>← All schedules</button>
        <Show when={!isNew()}>
          <button
            class="btn btn-sm"
            disabled={running() || scheduleState.dirty}
            title={scheduleState.dirty ? "Save first" : "Run the check now"}
            onClick={() => void runScheduleNow(id())}
          >
            {running() ? "Running…" : "Run Now"}
          </button>
        </Show>
        <button class="btn btn-primary btn-sm" disabled={!scheduleState.dirty || scheduleState.saving} onClick={() => void saveSchedule()}>
          {isNew() ? "Create Schedule" : "Save"}
        </button>
        <Show when={!isNew()}>
          <button class="icon-btn btn-danger" aria-label="Delete schedule" title="Delete schedule" onClick={() => void confirmDeleteSchedule(id(), draft().name)}>
            <Trash2 size={15} />
          </button>
        </Show>
      </div>
      <div class="grid gap-3" style={{ "grid-template-columns": "repeat(auto-fill, minmax(180px, 1fr))" }}>
        <Field label="Name">
          <input class="field" aria-label="Name" value={draft().name} onInput={(e) => { const v = e.currentTarget.value; edit((d) => { d.name = v; }); }} />
        </Field>
        <Field label="Runs">
          <select class="field" aria-label="Runs" value={target().kind} onChange={(e) => setKind(e.currentTarget.value)}>
            <option value="collection">A collection / folder</option>
            <option value="flow">A Visual Flow</option>
          </select>
        </Field>
        <Show when={target().kind === "collection"}>
          <Field label="Collection">
            <select
              class="field"
              aria-label="Collection"
              value={target().kind === "collection" ? (target() as { collection_id: string }).collection_id : ""}
              onChange={(e) => retarget({ kind: "collection", collection_id: e.currentTarget.value, folder_path: null })}
            >
              <option value="">Pick a collection…</option>
              <For each={collectionState.collections}>{(c) => <option value={c.id}>{c.name}</option>}</For>
            </select>
          </Field>
          <Field label="Folder">
            <select
              class="field"
              aria-label="Folder"
              value={(target() as { folder_path?: string | null }).folder_path ?? ""}
              onChange={(e) => {
                const v = e.currentTarget.value;
                edit((d) => { if (d.target.kind === "collection") d.target.folder_path = v || null; });
              }}
            >
              <option value="">Whole collection</option>
              <For each={folders()}>{(path) => <option value={path}>{path}</option>}</For>
            </select>
          </Field>
          <Field label="Environment">
            <select
              class="field"
              aria-label="Environment"
              value={draft().environment_id ?? ""}
              onChange={(e) => { const v = e.currentTarget.value; edit((d) => { d.environment_id = v || null; }); }}
            >
              <option value="">Active environment</option>
              <For each={engineState.engineHealth?.environments ?? []}>{(env) => <option value={env.id}>{env.name}</option>}</For>
            </select>
          </Field>
        </Show>
        <Show when={target().kind === "flow"}>
          <Field label="Flow">
            <select
              class="field"
              aria-label="Flow"
              value={target().kind === "flow" ? (target() as { flow_id: string }).flow_id : ""}
              onChange={(e) => retarget({ kind: "flow", flow_id: e.currentTarget.value })}
            >
              <option value="">Pick a flow…</option>
              <For each={flowState.list}>{(f) => <option value={f.id}>{f.name}</option>}</For>
            </select>
          </Field>
        </Show>
      </div>
      <Field label="Cron expression">
        <input
          class="field font-mono"
          style={scheduleState.previewError ? { "border-color": "#ef4444" } : undefined}
          placeholder="*/5 * * * *"
          aria-label="Cron expression"
          spellcheck={false}
          value={draft().cron}
          data-testid="schedule-cron"
          onInput={(e) => { const v = e.currentTarget.value; edit((d) => { d.cron = v; }); }}
        />
        <div class="flex flex-wrap gap-1.5">
          <For each={CRON_PRESETS}>
            {(preset) => (
              <button
                class="rounded-full border px-2 py-0.5 text-xs"
                classList={{
                  "border-accent bg-accent text-white": presetActive(draft().cron, preset.cron),
                  "border-subtle text-secondary hover:bg-hover": !presetActive(draft().cron, preset.cron),
                }}
                aria-pressed={presetActive(draft().cron, preset.cron)}
                title={preset.cron}
                onClick={() => edit((d) => { d.cron = preset.cron; })}
              >
                {preset.label}
              </button>
            )}
          </For>
        </div>
        <span class="text-xs text-secondary">
          <span class="font-mono">minute hour day-of-month month day-of-week</span> (local time; weekday 0 or 7 = Sunday). A sixth field in front is{" "}
          <span class="font-mono">seconds</span>.
        </span>
      </Field>
      <div role="group" aria-label="Next runs" class="flex flex-col gap-1 text-sm" data-testid="schedule-next-runs">
        <span class="font-medium">Next runs</span>
        <Show when={!scheduleState.previewError} fallback={<span class="text-error" data-testid="schedule-preview-error">{scheduleState.previewError}</span>}>
          {/* Side by side as far as they fit, so that the editor fits a small window. */}
          <div class="flex flex-wrap gap-x-4 gap-y-1">
            <For each={scheduleState.preview}>{(at) => <span class="text-secondary" data-testid="schedule-next-run" data-at={at}>{localeDateTime(at)}</span>}</For>
          </div>
        </Show>
      </div>
      <div class="flex flex-wrap items-center gap-x-6 gap-y-2 text-sm">
        <label class="flex flex-wrap items-center gap-2">
          <span>Fail when a response is slower than</span>
          <input
            type="number"
            min="0"
            step="50"
            placeholder="off"
            class="field !w-28"
            aria-label="Fail when a response is slower than"
            value={draft().latency_threshold_ms ?? ""}
            onInput={(e) => { const v = latencyValue(e.currentTarget.value); edit((d) => { d.latency_threshold_ms = v; }); }}
          />
          <span>ms</span>
        </label>
        <div class="flex flex-wrap gap-4">
          <label class="flex items-center gap-2">
            <input
              type="checkbox"
              checked={draft().notify_on_failure !== false}
              onChange={(e) => { const v = e.currentTarget.checked; edit((d) => { d.notify_on_failure = v; }); }}
            />
            Alert + desktop notification on failure
          </label>
          <label class="flex items-center gap-2">
            <input type="checkbox" checked={draft().enabled !== false} onChange={(e) => { const v = e.currentTarget.checked; edit((d) => { d.enabled = v; }); }} />
            Enabled
          </label>
        </div>
      </div>
    </section>
  );
}
