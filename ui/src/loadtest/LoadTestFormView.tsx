// The load-test form: target, profile and the advanced settings. Disabled while a test
// runs or starts.

import { For, Index, Match, Show, Switch, type JSX } from "solid-js";
import * as ToggleGroup from "@kobalte/core/toggle-group";
import * as Collapsible from "@kobalte/core/collapsible";
import { ChevronRight, X } from "lucide-solid";
import { collectionState } from "../collections/collection_store";
import { environmentState } from "../environments/environment_store";
import { tabsState } from "../workbench/tabs_store";
import { Select } from "../ui/Select";
import {
  BENCHMARK_DELAY_URL,
  BENCHMARK_URL,
  LOAD_METHODS,
  MOCK_SERVER_URL,
  nextStage,
  numberOrZero,
  plannedDuration,
  plannedLabel,
  stageMillis,
  type LoadTestForm,
} from "./loadtest_form";
import { chooseLoadTab, loadTestState, setFormField, startLoadTest } from "./loadtest_store";

const form = () => loadTestState.form;
const locked = () => loadTestState.running || loadTestState.starting;

function Segmented<T extends string>(props: { label: string; value: T; options: [T, string][]; onChange: (v: T) => void; testId: string }) {
  return (
    <ToggleGroup.Root
      class="flex rounded-lg border border-button p-0.5"
      aria-label={props.label}
      data-testid={props.testId}
      value={props.value}
      disabled={locked()}
      onChange={(v) => v && props.onChange(v as T)}
    >
      <For each={props.options}>
        {([value, label]) => (
          <ToggleGroup.Item
            value={value}
            class="h-7 rounded-md px-3 text-sm text-secondary data-[pressed]:bg-tertiary data-[pressed]:text-primary"
          >
            {label}
          </ToggleGroup.Item>
        )}
      </For>
    </ToggleGroup.Root>
  );
}

function NumberField(props: { label: string; value: number; min: number; step?: number; onChange: (n: number) => void; width?: string; aria?: string }) {
  return (
    <label class="flex flex-col gap-1 text-sm">
      <Show when={!props.aria}>
        <span class="text-secondary">{props.label}</span>
      </Show>
      <input
        class={`field !h-8 font-mono ${props.width ?? "w-32"}`}
        type="number"
        aria-label={props.aria ?? props.label}
        min={props.min}
        step={props.step ?? 1}
        value={props.value}
        onChange={(e) => props.onChange(numberOrZero(e.currentTarget.value))}
      />
    </label>
  );
}

function ThresholdField(props: { label: string; field: "p95Ms" | "p99Ms" | "errorRatePct" | "minRps" }) {
  return (
    <label class="flex flex-col gap-1 text-sm">
      <span class="text-secondary">{props.label}</span>
      <input
        class="field !h-8 w-32 font-mono"
        aria-label={props.label}
        placeholder="off"
        value={form()[props.field] ?? ""}
        onChange={(e) => setFormField(props.field, e.currentTarget.value === "" ? null : e.currentTarget.value)}
      />
    </label>
  );
}

function Chip(props: { label: string; url: string }) {
  const on = () => form().url === props.url;
  return (
    <button
      type="button"
      class="rounded-full border px-2.5 py-0.5 text-xs"
      classList={{ "border-[var(--border-focus-ring)] text-primary bg-tertiary": on(), "border-subtle text-secondary": !on() }}
      data-active={on() ? "true" : "false"}
      onClick={() => setFormField("url", props.url)}
    >
      {props.label}
    </button>
  );
}

function UrlTarget() {
  return (
    <div class="flex flex-col gap-2">
      <div class="flex gap-2">
        <Select
          label="Method"
          triggerClass="field !h-8 w-28"
          testId="loadtest-method"
          choices={LOAD_METHODS.map((m) => ({ value: m, label: m }))}
          value={form().method}
          onChange={(v) => setFormField("method", v)}
        />
        {/* A line as tall as the field: inside a shorter one the engines clip the
            underscores of the monospace font at this size (`__debug`). */}
        <input
          class="field !h-8 min-w-0 flex-1 font-mono !leading-8"
          aria-label="Target URL"
          spellcheck={false}
          placeholder={BENCHMARK_URL}
          value={form().url}
          onInput={(e) => setFormField("url", e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !locked()) void startLoadTest();
          }}
        />
      </div>
      <div class="flex flex-wrap gap-1.5" data-testid="loadtest-url-chips">
        <Chip label="Built-in benchmark" url={BENCHMARK_URL} />
        <Chip label="Benchmark +5 ms" url={BENCHMARK_DELAY_URL} />
        <Chip label="Mock server" url={MOCK_SERVER_URL} />
      </div>
    </div>
  );
}

function TabTarget() {
  const choices = () => [
    { value: "", label: "Pick an open HTTP / GraphQL tab…" },
    ...tabsState.tabs
      .filter((t) => (t.protocol ?? "http") === "http" || t.protocol === "graphql")
      .map((t) => ({ value: t.id, label: `${t.method} ${t.name} — ${t.url || "(no URL)"}` })),
  ];
  return (
    <div class="flex flex-col gap-2">
      <Select label="Request tab" triggerClass="field !h-8 w-full" testId="loadtest-tab-select" choices={choices()} value={form().tabId} onChange={chooseLoadTab} />
      <p class="text-xs text-secondary">Headers, body, auth and variables come from the tab. Scripts are not run during a load test.</p>
    </div>
  );
}

function CollectionTarget() {
  const collection = () => collectionState.collections.find((c) => c.id === form().collectionId);
  const folders = () => [...new Set((collection()?.folders ?? []).map((f) => f.relative_path))].sort();
  return (
    <div class="flex flex-col gap-2">
      <div class="flex flex-wrap gap-2">
        <Select
          label="Collection"
          triggerClass="field !h-8 w-64"
          testId="loadtest-collection"
          choices={[{ value: "", label: "Pick a collection…" }, ...collectionState.collections.map((c) => ({ value: c.id, label: c.name }))]}
          value={form().collectionId}
          onChange={(v) => {
            if (v === form().collectionId) return;
            setFormField("collectionId", v);
            setFormField("folderPath", "");
          }}
        />
        <Select
          label="Folder"
          triggerClass="field !h-8 w-64"
          testId="loadtest-folder"
          choices={[{ value: "", label: "Whole collection" }, ...folders().map((p) => ({ value: p, label: p }))]}
          value={form().folderPath}
          onChange={(v) => setFormField("folderPath", v)}
        />
      </div>
      <p class="text-xs text-secondary">Each virtual user sends the collection's HTTP requests in order, again and again.</p>
    </div>
  );
}

function StageRows() {
  const setStage = (index: number, patch: Partial<LoadTestForm["stages"][number]>) =>
    setFormField(
      "stages",
      form().stages.map((s, i) => (i === index ? { ...s, ...patch } : s)),
    );
  return (
    <div class="flex flex-col gap-1.5" data-testid="loadtest-stages">
      <Index each={form().stages}>
        {(stage, i) => (
          <div class="flex items-center gap-2 text-sm" data-testid="loadtest-stage">
            <span class="w-16 text-secondary">{`Stage ${i + 1}`}</span>
            <span>to</span>
            <NumberField label="" aria={`Stage ${i + 1} target VUs`} width="w-24" min={0} value={stage().target_vus} onChange={(n) => setStage(i, { target_vus: Math.max(0, n) })} />
            <span>VUs over</span>
            <NumberField
              label=""
              aria={`Stage ${i + 1} duration`}
              width="w-24"
              min={0}
              step={0.5}
              value={stage().duration_ms / 1000}
              onChange={(n) => setStage(i, { duration_ms: stageMillis(n) })}
            />
            <span>s</span>
            <Show when={stage().duration_ms === 0}>
              <span class="text-xs text-muted">(instant step)</span>
            </Show>
            <button
              type="button"
              class="icon-btn !h-6 !w-6"
              aria-label={`Remove stage ${i + 1}`}
              disabled={form().stages.length <= 1}
              onClick={() => setFormField("stages", form().stages.filter((_, j) => j !== i))}
            >
              <X size={12} />
            </button>
          </div>
        )}
      </Index>
      <div>
        <button
          type="button"
          class="rounded-full border border-subtle px-2.5 py-0.5 text-xs text-secondary hover:text-primary"
          onClick={() => setFormField("stages", [...form().stages, nextStage(form().stages)])}
        >
          + Add stage
        </button>
      </div>
    </div>
  );
}

function ProfileFields() {
  const rps = () => form().kind === "rps";
  return (
    <Switch>
      <Match when={form().kind === "ramp"}>
        <div class="flex flex-col gap-3">
          <div class="flex flex-wrap gap-3">
            <NumberField label="Start VUs" min={0} value={form().startVus} onChange={(n) => setFormField("startVus", n)} />
            <NumberField label="RPS cap (0 = off)" min={0} step={10} value={form().rps} onChange={(n) => setFormField("rps", n)} />
          </div>
          <StageRows />
        </div>
      </Match>
      <Match when={true}>
        <div class="flex flex-wrap gap-3">
          <NumberField label={rps() ? "Max VUs" : "Virtual users"} min={1} value={form().vus} onChange={(n) => setFormField("vus", n)} />
          <NumberField label="Duration (s)" min={1} value={form().durationS} onChange={(n) => setFormField("durationS", n)} />
          <NumberField label="Ramp-up (s)" min={0} step={0.5} value={form().rampUpS} onChange={(n) => setFormField("rampUpS", n)} />
          <NumberField label={rps() ? "Target RPS" : "RPS cap (0 = off)"} min={0} step={10} value={form().rps} onChange={(n) => setFormField("rps", n)} />
        </div>
      </Match>
    </Switch>
  );
}

function Advanced() {
  const environments = () => [
    { value: "", label: "Active environment" },
    ...environmentState.environmentDetails.map((e) => ({ value: e.id, label: e.name })),
  ];
  return (
    <Collapsible.Root class="rounded-control border border-subtle" data-testid="loadtest-advanced">
      <Collapsible.Trigger class="group flex w-full items-center gap-1.5 px-3 py-2 text-left text-sm text-secondary hover:text-primary">
        <ChevronRight size={14} class="transition-transform group-data-[expanded]:rotate-90" />
        Advanced: environment, timeouts, success statuses, thresholds
      </Collapsible.Trigger>
      <Collapsible.Content class="flex flex-col gap-3 border-t border-subtle p-3">
        <div class="flex flex-wrap items-end gap-3">
          <label class="flex flex-col gap-1 text-sm">
            <span class="text-secondary">Environment</span>
            <Select label="Environment" triggerClass="field !h-8 w-56" testId="loadtest-environment" choices={environments()} value={form().environmentId} onChange={(v) => setFormField("environmentId", v)} />
          </label>
          <NumberField label="Timeout (ms)" min={0} step={100} value={form().timeoutMs} onChange={(n) => setFormField("timeoutMs", n)} />
          <NumberField label="Think time (ms)" min={0} step={10} value={form().thinkTimeMs} onChange={(n) => setFormField("thinkTimeMs", n)} />
          <NumberField label="Request limit (0 = none)" min={0} step={100} value={form().maxRequests} onChange={(n) => setFormField("maxRequests", n)} />
          <label class="flex flex-col gap-1 text-sm">
            <span class="text-secondary">Success statuses</span>
            <input
              class="field !h-8 w-64 font-mono"
              aria-label="Success statuses"
              placeholder="1xx-3xx (e.g. 200-299, 304)"
              value={form().successStatuses}
              onChange={(e) => setFormField("successStatuses", e.currentTarget.value)}
            />
          </label>
        </div>
        <div class="flex flex-wrap gap-3">
          <ThresholdField label="Fail if p95 > (ms)" field="p95Ms" />
          <ThresholdField label="Fail if p99 > (ms)" field="p99Ms" />
          <ThresholdField label="Fail if errors > (%)" field="errorRatePct" />
          <ThresholdField label="Fail if RPS <" field="minRps" />
        </div>
      </Collapsible.Content>
    </Collapsible.Root>
  );
}

function Row(props: { label: string; children: JSX.Element }) {
  return (
    <div class="flex flex-wrap items-center gap-3">
      <span class="w-16 text-sm font-medium">{props.label}</span>
      {props.children}
    </div>
  );
}

export function LoadTestFormView() {
  return (
    <fieldset class="flex flex-col gap-4 rounded-panel border border-subtle bg-panel p-4 disabled:opacity-70" disabled={locked()} data-testid="loadtest-form">
      <Row label="Target">
        <Segmented
          label="Target"
          testId="loadtest-mode"
          value={form().mode}
          options={[
            ["url", "URL"],
            ["tab", "Open request tab"],
            ["collection", "Collection"],
          ]}
          onChange={(v) => setFormField("mode", v)}
        />
        <input
          class="field !h-8 min-w-48 flex-1"
          aria-label="Test name"
          placeholder="Test name (optional)"
          value={form().name}
          onInput={(e) => setFormField("name", e.currentTarget.value)}
        />
      </Row>
      <Switch>
        <Match when={form().mode === "url"}>
          <UrlTarget />
        </Match>
        <Match when={form().mode === "tab"}>
          <TabTarget />
        </Match>
        <Match when={form().mode === "collection"}>
          <CollectionTarget />
        </Match>
      </Switch>
      <Row label="Profile">
        <Segmented
          label="Load profile"
          testId="loadtest-profile"
          value={form().kind}
          options={[
            ["fixed", "Fixed VUs"],
            ["ramp", "Ramp / Steps"],
            ["rps", "Constant RPS"],
          ]}
          onChange={(v) => setFormField("kind", v)}
        />
        <span class="text-sm text-secondary" data-testid="loadtest-planned">
          {plannedLabel(plannedDuration(form()))}
        </span>
      </Row>
      <ProfileFields />
      <Advanced />
    </fieldset>
  );
}
