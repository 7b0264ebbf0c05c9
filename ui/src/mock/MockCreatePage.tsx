// The page that creates a mock server: what it should answer (from scratch, a collection
// or an OpenAPI file), then its name, port, delay and whether it starts at once.

import { createSignal, For, Index, Match, Show, Switch } from "solid-js";
import { FileCode2, FolderTree, PenLine, Plus, Server, X } from "lucide-solid";
import { collectionState } from "../collections/collection_store";
import { DelayPicker } from "../ui/DelayPicker";
import { parseOptionalPort } from "../ui/port";
import { Field } from "../ui/Field";
import { StepHeader } from "../ui/StepHeader";
import { errorToast } from "../workbench/toasts";
import {
  blankStarterRow,
  CREATE_PORT_PROBLEM,
  draftName,
  draftSource,
  namePlaceholder,
  STARTER_METHODS,
  starterRows,
  starterStatus,
  type MockSourceKind,
  type StarterRow,
} from "./mock_draft";
import { createMockServer, mockState, pickOpenApiFile, stopMockServerCreation } from "./mock_store";

const SOURCE_CARDS: { kind: MockSourceKind; title: string; text: string; icon: typeof PenLine }[] = [
  { kind: "scratch", title: "Start from scratch", text: "Type a few routes now, add more later.", icon: PenLine },
  { kind: "collection", title: "From a collection", text: "One route per request, answering its last real response.", icon: FolderTree },
  { kind: "openapi", title: "From an OpenAPI file", text: "Every operation, with a response for each documented status.", icon: FileCode2 },
];

function StarterTable(props: { rows: StarterRow[]; onChange: (rows: StarterRow[]) => void }) {
  const patch = (at: number, change: Partial<StarterRow>) => props.onChange(props.rows.map((row, i) => (i === at ? { ...row, ...change } : row)));
  return (
    <div class="flex flex-col gap-2">
      <table class="w-full text-sm" data-testid="mock-starter-rows">
        <thead>
          <tr class="text-left text-xs text-secondary">
            <th class="w-28 pb-1 font-medium">Method</th>
            <th class="pb-1 font-medium">Path</th>
            <th class="w-20 pb-1 font-medium">Status</th>
            <th class="pb-1 font-medium">Response body</th>
            <th class="w-8" />
          </tr>
        </thead>
        <tbody>
          {/* Rows are kept by position: a keyed list would build a fresh row (and drop the
              focus) on every key, as each edit replaces the row's record. */}
          <Index each={props.rows}>
            {(row, i) => (
              <tr data-testid="mock-starter-row">
                <td class="py-0.5 pr-2">
                  <select class="field" aria-label="Method" value={row().method} onChange={(e) => patch(i, { method: e.currentTarget.value })}>
                    <For each={STARTER_METHODS}>{(m) => <option value={m}>{m}</option>}</For>
                  </select>
                </td>
                <td class="py-0.5 pr-2">
                  <input class="field font-mono" aria-label="Path" placeholder="/orders/:id" spellcheck={false} value={row().path} onInput={(e) => patch(i, { path: e.currentTarget.value })} />
                </td>
                <td class="py-0.5 pr-2">
                  <input
                    class="field"
                    type="number"
                    min="100"
                    max="999"
                    aria-label="Status"
                    value={row().status}
                    onChange={(e) => {
                      const status = starterStatus(e.currentTarget.value);
                      e.currentTarget.value = String(status);
                      patch(i, { status });
                    }}
                  />
                </td>
                <td class="py-0.5 pr-2">
                  <input class="field font-mono" aria-label="Response body" placeholder='{"ok": true}' spellcheck={false} value={row().body} onInput={(e) => patch(i, { body: e.currentTarget.value })} />
                </td>
                <td class="py-0.5">
                  <button type="button" class="icon-btn" title="Remove" aria-label="Remove" onClick={() => props.onChange(props.rows.filter((_, j) => j !== i))}>
                    <X size={14} />
                  </button>
                </td>
              </tr>
            )}
          </Index>
        </tbody>
      </table>
      <div class="flex flex-wrap items-center gap-3 text-xs">
        <button type="button" class="flex items-center gap-1 text-accent hover:underline" onClick={() => props.onChange([...props.rows, blankStarterRow()])}>
          <Plus size={12} /> Add a row
        </button>
        <span class="text-secondary">
          <code class="font-mono">:id</code> matches any value; <code class="font-mono">{"{{request.path.id}}"}</code> echoes it. Leave the table empty to start with a health check.
        </span>
      </div>
    </div>
  );
}

export function MockCreatePage() {
  const [kind, setKind] = createSignal<MockSourceKind>("scratch");
  const [rows, setRows] = createSignal<StarterRow[]>(starterRows());
  const [chosenCollection, setChosenCollection] = createSignal<string | null>(null);
  const [openapiPath, setOpenapiPath] = createSignal<string | null>(null);
  const [name, setName] = createSignal("");
  const [port, setPort] = createSignal("");
  const [delay, setDelay] = createSignal(0);
  const [start, setStart] = createSignal(true);
  const [creating, setCreating] = createSignal(false);
  const hasServers = () => mockState.servers.length > 0;
  const collections = () => collectionState.collections;
  const collectionId = () => chosenCollection() ?? collections()[0]?.id ?? null;
  const collectionName = () => collections().find((c) => c.id === collectionId())?.name ?? null;
  const placeholder = () => namePlaceholder(kind(), mockState.servers.length, collectionName(), openapiPath() !== null);
  const source = () => draftSource({ kind: kind(), rows: rows(), collectionId: collectionId(), openapiPath: openapiPath() });

  const submit = async (e: Event) => {
    e.preventDefault();
    const parsed = parseOptionalPort(port());
    if (!parsed.ok) {
      errorToast("New mock server", CREATE_PORT_PROBLEM);
      return;
    }
    const chosen = source();
    if (!chosen) return;
    setCreating(true);
    try {
      const made = await createMockServer({ name: draftName(kind(), name(), placeholder()), port: parsed.port, delay_ms: delay(), source: chosen, start: start() });
      if (made) {
        setName("");
        setPort("");
      }
    } finally {
      setCreating(false);
    }
  };

  return (
    <form class="mx-auto flex max-w-3xl flex-col gap-6 p-6" noValidate onSubmit={submit} data-testid="mock-create-page">
      <header class="flex items-start gap-3">
        <div class="flex h-10 w-10 shrink-0 items-center justify-center rounded-xl bg-tertiary text-secondary">
          <Server size={20} />
        </div>
        <div class="min-w-0 flex-1">
          <h1 class="text-lg font-semibold">Create a mock server</h1>
          <p class="text-sm text-secondary">A fake API on your machine with its own URL. Build your frontend before the backend exists, or test how your app reacts to errors.</p>
        </div>
        <Show when={hasServers()}>
          <button type="button" class="icon-btn" title="Cancel" aria-label="Cancel" onClick={stopMockServerCreation} data-testid="mock-create-close">
            <X size={16} />
          </button>
        </Show>
      </header>

      <section class="flex flex-col gap-3">
        <StepHeader number={1} title="What should it answer?" />
        <div class="grid grid-cols-3 gap-2" role="radiogroup" aria-label="Source">
          <For each={SOURCE_CARDS}>
            {(card) => (
              <button
                type="button"
                role="radio"
                aria-checked={kind() === card.kind}
                class="flex flex-col items-start gap-1 rounded-control border border-button p-3 text-left hover:bg-hover"
                classList={{ "!border-accent bg-tertiary": kind() === card.kind }}
                onClick={() => setKind(card.kind)}
                data-testid={`mock-source-${card.kind}`}
              >
                <span class="flex items-center gap-2 font-medium">
                  <card.icon size={14} />
                  {card.title}
                </span>
                <span class="text-xs text-secondary">{card.text}</span>
              </button>
            )}
          </For>
        </div>
        <Switch>
          <Match when={kind() === "scratch"}>
            <StarterTable rows={rows()} onChange={setRows} />
          </Match>
          <Match when={kind() === "collection"}>
            <Show when={collections().length} fallback={<p class="text-sm text-secondary">You have no collections yet. Create one in Collections, or start from scratch.</p>}>
              <div class="flex flex-col gap-2">
                <Field label="Collection">
                  <select class="field" aria-label="Collection" value={collectionId() ?? ""} onChange={(e) => setChosenCollection(e.currentTarget.value)} data-testid="mock-collection-select">
                    <For each={collections()}>{(c) => <option value={c.id}>{c.name}</option>}</For>
                  </select>
                </Field>
                <p class="text-xs text-secondary">
                  {"{{baseUrl}}/users/{{userId}} becomes GET /users/:userId. Requests you have sent answer with their last real response; the others answer a placeholder you can edit. Use “Sync” later to pick up new requests."}
                </p>
              </div>
            </Show>
          </Match>
          <Match when={kind() === "openapi"}>
            <div class="flex min-w-0 items-center gap-3">
              <button
                type="button"
                class="btn btn-sm shrink-0"
                onClick={async () => {
                  const path = await pickOpenApiFile();
                  if (path) setOpenapiPath(path);
                }}
                data-testid="mock-openapi-choose"
              >
                {openapiPath() ? "Choose another file…" : "Choose a .yaml / .json file…"}
              </button>
              <span class="min-w-0 truncate font-mono text-xs text-secondary" title={openapiPath() ?? undefined} data-testid="mock-openapi-path">
                {openapiPath() ?? "OpenAPI 3 or Swagger 2"}
              </span>
            </div>
          </Match>
        </Switch>
      </section>

      <section class="flex flex-col gap-3">
        <StepHeader number={2} title="Set it up" />
        <div class="grid grid-cols-2 gap-4">
          <Field label="Name">
            <input class="field" value={name()} placeholder={placeholder()} onInput={(e) => setName(e.currentTarget.value)} data-testid="mock-create-name" />
          </Field>
          <Field label="Port" hint="Empty: the next free port from 45126.">
            <input class="field" type="number" min="1" max="65535" placeholder="auto" value={port()} onInput={(e) => setPort(e.currentTarget.value)} data-testid="mock-create-port" />
          </Field>
        </div>
        <Field label="Simulate network delay" hint="Every response waits this long. For random failures and slowdowns, use the Chaos Lab.">
          <DelayPicker value={delay()} onChange={setDelay} />
        </Field>
        <label class="flex items-center gap-2 text-sm">
          <input type="checkbox" checked={start()} onChange={(e) => setStart(e.currentTarget.checked)} data-testid="mock-create-start" />
          Start it right away
        </label>
      </section>

      <footer class="flex justify-end gap-2">
        <Show when={hasServers()}>
          <button type="button" class="btn" onClick={stopMockServerCreation}>
            Cancel
          </button>
        </Show>
        <button type="submit" class="btn btn-primary" disabled={creating() || source() === null} data-testid="mock-create-submit">
          <Plus size={14} />
          {creating() ? "Creating…" : "Create mock server"}
        </button>
      </footer>
    </form>
  );
}
