// A mock server's Settings tab: name, port, delay, CORS and listening on every interface,
// the collection it was made from, routes added from elsewhere, and deleting it.

import { createEffect, createSignal, For, on, Show } from "solid-js";
import { confirmAction } from "../bridge/plugins";
import { collectionState } from "../collections/collection_store";
import type { MockServerStatus } from "../gen/commands";
import { countPhrase } from "../lib/count_phrase";
import { parsePort, PORT_PROBLEM } from "../ui/port";
import { DelayPicker } from "../ui/DelayPicker";
import { Field } from "../ui/Field";
import { setActiveSection } from "../workbench/shell_actions";
import { errorToast, showToast } from "../workbench/toasts";
import { deleteMockServer, mockState, startMockServerCreation, updateMockServer } from "./mock_store";
import { importCollectionRoutes, importOpenApiRoutes, syncCollectionRoutes } from "./mock_imports";

export function MockSettingsTab(props: { server: MockServerStatus }) {
  const config = () => props.server.config;
  const [name, setName] = createSignal("");
  const [port, setPort] = createSignal("");
  const [delay, setDelay] = createSignal(0);
  const [listenAll, setListenAll] = createSignal(false);
  const [cors, setCors] = createSignal(true);
  const [saving, setSaving] = createSignal(false);
  const [chosenCollection, setChosenCollection] = createSignal("");
  const [importing, setImporting] = createSignal(false);
  const fill = () => {
    const c = config();
    setName(c.name);
    setPort(String(c.port));
    setDelay(c.delay_ms);
    setListenAll(c.listen_all);
    setCors(c.cors);
  };
  createEffect(on(() => config().id, fill));
  const changed = () => {
    const c = config();
    return name() !== c.name || port() !== String(c.port) || delay() !== c.delay_ms || listenAll() !== c.listen_all || cors() !== c.cors;
  };
  const collections = () => collectionState.collections;
  const madeFrom = () => {
    const id = config().collection_id;
    return id === null ? null : (collections().find((c) => c.id === id)?.name ?? "a collection");
  };
  const routeCount = () => countPhrase(props.server.route_count, "route");

  const submit = async (e: Event) => {
    e.preventDefault();
    const parsed = parsePort(port());
    if (parsed === null) {
      errorToast("Mock server settings", PORT_PROBLEM);
      return;
    }
    setSaving(true);
    try {
      const saved = await updateMockServer({ ...config(), name: name(), port: parsed, delay_ms: delay(), listen_all: listenAll(), cors: cors() });
      if (saved) showToast({ kind: "success", title: "Saved", message: `${name()} settings updated.` });
    } finally {
      setSaving(false);
    }
  };

  const runImport = async (run: () => Promise<boolean>) => {
    setImporting(true);
    try {
      await run();
    } finally {
      setImporting(false);
    }
  };
  const addCollection = () => {
    const chosen = chosenCollection();
    const id = collections().some((c) => c.id === chosen) ? chosen : collections()[0]?.id;
    if (id) void runImport(() => importCollectionRoutes(config().id, id));
  };
  const addOpenApi = () => void runImport(() => importOpenApiRoutes(config().id));
  const sync = () => void runImport(() => syncCollectionRoutes(config().id));

  const remove = async () => {
    const c = config();
    if (!(await confirmAction("Delete mock server", `Delete "${c.name}" and its ${routeCount()}?`, "Delete"))) return;
    if (!(await deleteMockServer(c.id))) return;
    if (!mockState.servers.length) startMockServerCreation();
  };

  return (
    <form class="flex max-w-160 flex-col gap-5 p-4" noValidate onSubmit={submit} data-testid="mock-settings">
      <div class="grid grid-cols-2 gap-4">
        <Field label="Name">
          <input class="field" value={name()} onInput={(e) => setName(e.currentTarget.value)} data-testid="mock-settings-name" />
        </Field>
        <Field label="Port" hint="Each mock server has its own port. A running server restarts on the new port.">
          <input class="field" type="number" min="1" max="65535" value={port()} onInput={(e) => setPort(e.currentTarget.value)} data-testid="mock-settings-port" />
        </Field>
      </div>
      <Field label="Network delay" hint="Wait this long before every response, like a slow connection would.">
        <DelayPicker value={delay()} onChange={setDelay} />
      </Field>
      <div class="flex flex-col gap-3 text-sm">
        <label class="flex items-start gap-2">
          <input type="checkbox" class="mt-0.5" checked={cors()} onChange={(e) => setCors(e.currentTarget.checked)} data-testid="mock-settings-cors" />
          <span class="flex flex-col">
            <span class="font-medium">Allow browsers (CORS)</span>
            <span class="text-xs text-secondary">Adds Access-Control-Allow-* headers and answers preflight requests.</span>
          </span>
        </label>
        <label class="flex items-start gap-2">
          <input type="checkbox" class="mt-0.5" checked={listenAll()} onChange={(e) => setListenAll(e.currentTarget.checked)} data-testid="mock-settings-listen-all" />
          <span class="flex flex-col">
            <span class="font-medium">Reachable from other devices (listen on 0.0.0.0)</span>
            <span class="text-xs text-secondary">For phones, emulators, VMs and containers on your network.</span>
          </span>
        </label>
      </div>
      <div class="flex gap-2">
        <button type="button" class="btn" disabled={!changed()} onClick={fill} data-testid="mock-settings-discard">
          Discard
        </button>
        <button type="submit" class="btn btn-primary" disabled={!changed() || saving()} data-testid="mock-settings-save">
          Save settings
        </button>
      </div>

      <Show when={madeFrom()}>
        {(from) => (
          <div class="flex items-center gap-3 text-sm">
            <span class="min-w-0 flex-1 text-secondary">Made from {from()}. Sync to pick up new requests and newly recorded responses.</span>
            <button type="button" class="btn btn-sm" disabled={importing()} onClick={sync} data-testid="mock-settings-sync">
              Sync
            </button>
          </div>
        )}
      </Show>

      <section class="flex flex-col gap-2 rounded-xl border border-subtle p-3 text-sm">
        <h2 class="font-semibold">Add routes from</h2>
        <div class="flex flex-wrap items-center gap-2">
          <select class="field !w-56" aria-label="Collection" value={chosenCollection()} data-testid="mock-settings-collection" onChange={(e) => setChosenCollection(e.currentTarget.value)}>
            <Show when={collections().length} fallback={<option value="">No collections</option>}>
              <For each={collections()}>{(c) => <option value={c.id}>{c.name}</option>}</For>
            </Show>
          </select>
          <button type="button" class="btn btn-sm" disabled={!collections().length || importing()} onClick={addCollection} data-testid="mock-settings-add-collection">
            Add collection
          </button>
          <button type="button" class="btn btn-sm" disabled={importing()} onClick={addOpenApi} data-testid="mock-settings-add-openapi">
            OpenAPI file…
          </button>
        </div>
        <p class="text-xs text-secondary">Adding the same collection or file again replaces the routes it added before.</p>
      </section>

      <section class="flex items-center gap-3 rounded-xl border border-subtle p-3 text-sm">
        <div class="min-w-0 flex-1">
          <h2 class="font-semibold">Delete this mock server</h2>
          <p class="text-xs text-secondary">Its routes are deleted and {props.server.base_url} stops answering.</p>
        </div>
        <button type="button" class="btn btn-danger" onClick={remove} data-testid="mock-settings-delete">
          Delete
        </button>
      </section>

      <button type="button" class="self-start text-sm text-accent hover:underline" onClick={() => setActiveSection("chaos")}>
        Want this server to fail, slow down or drop connections on purpose? Use the Chaos Lab.
      </button>
    </form>
  );
}
