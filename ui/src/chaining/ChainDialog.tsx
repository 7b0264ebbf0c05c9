// "Chain a value from another request": pick a saved request, browse its latest response
// (body tree, headers, cookies), test a path against it, choose when it runs first, and
// hand the finished reference to whoever opened the dialog. Picking another collection's
// request lets the tab's collection read that collection's answers (the engine keeps the
// choice); a reference the dialog opens with to such a request shows the engine's refusal
// and an Allow until then.

import { createMemo, createResource, createSignal, For, lazy, Match, Show, Suspense, Switch } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { Link, X } from "lucide-solid";
import { commands, type ChainSourcePreview, type SavedRequestItem } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { loadCollections } from "../collections/collection_actions";
import { collectionState } from "../collections/collection_store";
import { runSavedRequestById } from "../workbench/send_actions";
import { methodColour } from "../workbench/pills";
import { asCoreError } from "../workbench/types";
import { Pill } from "../ui/Pill";
import { Spinner } from "../ui/Spinner";
import type { JsonValue } from "../response/json_tree";
import { isChainOutsideRefusal } from "./chain_reach";
import { savedRequestById } from "./saved_requests";
import { chainDialogRequest, chainingTabCollectionId, closeChainDialog, type ChainDialogRequest } from "./chain_dialog_store";
import {
  CHAIN_POLICIES,
  chainAgeText,
  chainToken,
  DEFAULT_MAX_AGE_SECS,
  policyTexts,
  type ChainPolicy,
  type ChainSourceKind,
} from "./chain_token";

const JsonTreeView = lazy(() => import("../response/JsonTreeView").then((m) => ({ default: m.JsonTreeView })));

/** Longest body preview the dialog lays out as a tree (256 × 1024 characters). */
const TREE_LIMIT = 262_144;
/** Characters of the raw preview shown when there is no tree. */
const RAW_PREVIEW_CHARS = 4000;
/** Characters of a tested value shown. */
const TEST_VALUE_CHARS = 200;

const SOURCE_TABS: [ChainSourceKind, string][] = [
  ["body", "Body"],
  ["header", "Headers"],
  ["cookie", "Cookies"],
];
const PATH_LABEL: Record<ChainSourceKind, string> = { body: "JSONPath", header: "Header", cookie: "Cookie" };
const PATH_PLACEHOLDER: Record<ChainSourceKind, string> = { body: "$.json.token", header: "Authorization", cookie: "session" };

export function ChainDialog() {
  return (
    <Dialog.Root open={!!chainDialogRequest()} onOpenChange={(open) => !open && closeChainDialog(null)}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Show when={chainDialogRequest()} keyed>
          {(request) => <ChainDialogContent request={request} />}
        </Show>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

interface CollectionGroup {
  id: string;
  name: string;
  requests: SavedRequestItem[];
}

function matchingGroups(search: string): CollectionGroup[] {
  const needle = search.toLowerCase();
  return collectionState.collections
    .map((c) => ({
      id: c.id,
      name: c.name,
      requests: c.requests
        .filter((r) => r.name.toLowerCase().includes(needle) || r.url.toLowerCase().includes(needle))
        .sort((a, b) => a.name.localeCompare(b.name)),
    }))
    .filter((g) => g.requests.length > 0);
}

/** What the dialog shows of the selected request's latest answer: the answer (null: none
 *  stored, or it could not be read), or the engine's refusal of another collection's
 *  request that the tab's collection may not read yet. */
type SourceState = { preview: ChainSourcePreview | null } | { refused: string };

/** The latest answer, as the tab's collection may read it. With `allow`, the user's
 *  choice of that collection's request comes first (the engine keeps it), and the list is
 *  read again so that the marks of the chains it allows go. */
async function fetchSource(requestId: string, collectionId: string | null, allow: string | null): Promise<SourceState> {
  if (!isDesktop()) return { preview: null };
  try {
    const reply = await commands.getChainSource(requestId, collectionId, allow);
    if (reply.status === "ok") {
      if (allow) void loadCollections();
      return { preview: reply.data };
    }
    const message = asCoreError(reply.error).message;
    return isChainOutsideRefusal(message) ? { refused: message } : { preview: null };
  } catch {
    return { preview: null };
  }
}

type TestResult = { ok: true; value: string } | { ok: false; message: string };

function ChainDialogContent(props: { request: ChainDialogRequest }) {
  const start = props.request.start;
  // The collection of the tab the reference is for: its id names that collection's request
  // first, so the dialog shows, tests and sends the request the tab's send will read.
  const own = props.request.collectionId !== undefined ? props.request.collectionId : chainingTabCollectionId();
  const [search, setSearch] = createSignal("");
  const [requestId, setRequestId] = createSignal<string | null>(start?.requestId ?? null);
  const [source, setSource] = createSignal<ChainSourceKind>(start?.source ?? "body");
  const [path, setPath] = createSignal(start?.path ?? "");
  const [policy, setPolicy] = createSignal<ChainPolicy>(start?.policy ?? "if_missing_or_expired");
  const [maxAge, setMaxAge] = createSignal(start?.maxAgeSecs ?? DEFAULT_MAX_AGE_SECS);
  const [test, setTest] = createSignal<TestResult | null>(null);
  const [sendingNow, setSendingNow] = createSignal(false);
  // The collection whose request the user chose for this tab's collection: another one
  // counts as allowing its answers. None for a reference the dialog opened with.
  const [chosen, setChosen] = createSignal<string | null>(null);
  // Each fetch is numbered: "Send it now" asks again for the same request.
  const [fetchCount, setFetchCount] = createSignal(0);
  const [answer] = createResource(
    () => {
      const id = requestId();
      return id ? { id, n: fetchCount(), allow: chosen() } : false;
    },
    ({ id, allow }) => fetchSource(id, own, allow),
  );
  const preview = () => {
    const state = answer();
    return state && "preview" in state ? state.preview : null;
  };
  const refused = () => {
    const state = answer();
    return state && "refused" in state ? state.refused : null;
  };
  const groups = createMemo(() => matchingGroups(search()));
  // The request a chain to the selected id reads from the tab's collection: only its row is
  // selected, though another collection may hold a request of the same id.
  const selected = () => savedRequestById(requestId(), own);
  const isSelectedRow = (collectionId: string, id: string) =>
    id === requestId() && selected()?.collection_id === collectionId;
  const ready = () => requestId() !== null && path().trim() !== "";

  const pickRequest = (id: string, collectionId: string) => {
    setRequestId(id);
    // Picking another collection's request is the user's choice to let this tab's
    // collection read its answers; a namesake the chain would not read chooses nothing.
    const reads = savedRequestById(id, own)?.collection_id;
    setChosen(own && collectionId !== own && reads === collectionId ? collectionId : null);
    setPath("");
    setTest(null);
  };
  const allowSelected = () => {
    const reads = selected()?.collection_id;
    if (reads) setChosen(reads);
  };
  const pickSource = (next: ChainSourceKind) => {
    if (next === source()) return;
    setSource(next);
    setPath("");
    setTest(null);
  };
  const pickPath = (next: string) => {
    setPath(next);
    setTest(null);
  };
  const sendNow = async () => {
    const id = requestId();
    if (!id || sendingNow()) return;
    setSendingNow(true);
    try {
      if (await runSavedRequestById(id, own)) setFetchCount((n) => n + 1);
    } finally {
      setSendingNow(false);
    }
  };
  const runTest = async () => {
    const id = requestId();
    const trimmed = path().trim();
    if (!id || !trimmed) return;
    if (!isDesktop()) {
      setTest({ ok: false, message: "Values are read by the Corvanite engine, which this page cannot reach." });
      return;
    }
    const asked = { id, source: source(), path: trimmed };
    let result: TestResult;
    try {
      const reply = await commands.previewChainValue(asked.id, asked.source, asked.path, own);
      result = reply.status === "ok" ? { ok: true, value: reply.data } : { ok: false, message: asCoreError(reply.error).message };
    } catch (e) {
      result = { ok: false, message: e instanceof Error ? e.message : String(e) };
    }
    // An answer for a path, source or request that has changed meanwhile is dropped.
    if (requestId() === asked.id && source() === asked.source && path().trim() === asked.path) setTest(result);
  };
  const finish = () => {
    const id = requestId();
    if (!ready() || !id) return;
    closeChainDialog(chainToken({ requestId: id, source: source(), path: path().trim(), policy: policy(), maxAgeSecs: maxAge() }));
  };

  return (
    <Dialog.Content
      class="fixed left-1/2 top-1/2 z-50 flex h-[min(680px,88vh)] w-[calc(100vw-2rem)] max-w-[1024px] -translate-x-1/2 -translate-y-1/2 flex-col overflow-hidden rounded-2xl border border-strong bg-elevated shadow-popover outline-none"
      data-testid="chain-dialog"
    >
      <div class="flex shrink-0 items-center justify-between border-b border-subtle px-5 py-3">
        <Dialog.Title class="flex items-center gap-2 text-lg font-semibold text-primary">
          <Link size={16} aria-hidden="true" /> Chain a value from another request
        </Dialog.Title>
        <Dialog.CloseButton class="icon-btn" aria-label="Close">
          <X size={15} />
        </Dialog.CloseButton>
      </div>
      <div class="flex min-h-0 flex-1">
        <div class="flex w-list-pane shrink-0 flex-col gap-2 border-r border-subtle p-3">
          <input
            class="field !h-8 w-full text-md"
            placeholder="Find a saved request"
            aria-label="Find a saved request"
            spellcheck={false}
            value={search()}
            onInput={(e) => setSearch(e.currentTarget.value)}
          />
          <div class="min-h-0 flex-1 overflow-auto" data-testid="chain-request-list">
            <Show
              when={groups().length > 0}
              fallback={<p class="px-1 py-2 text-sm text-secondary">No saved requests. Only requests saved in a collection can be chained.</p>}
            >
              <For each={groups()}>
                {(group) => (
                  <div class="mb-2">
                    <div class="truncate px-1 py-1 text-xs font-semibold uppercase tracking-wide text-muted">{group.name}</div>
                    <For each={group.requests}>
                      {(r) => (
                        <button
                          class="flex w-full items-center gap-2 rounded-md px-2 py-1 text-left text-md hover:bg-hover"
                          classList={{ "bg-[var(--badge-blue-bg)] font-semibold": isSelectedRow(group.id, r.id) }}
                          title={namesakeTitle(r, group.id, own) ?? r.url}
                          aria-selected={isSelectedRow(group.id, r.id)}
                          data-testid="chain-request"
                          data-collection-id={group.id}
                          onClick={() => pickRequest(r.id, group.id)}
                        >
                          <Pill colour={methodColour(r.method)}>{r.method}</Pill>
                          <span class="truncate">{r.name}</span>
                        </button>
                      )}
                    </For>
                  </div>
                )}
              </For>
            </Show>
          </div>
        </div>
        <div class="flex min-w-0 flex-1 flex-col">
          <Show
            when={requestId()}
            fallback={
              <div class="flex flex-1 items-center justify-center p-6 text-center text-md text-secondary">
                Pick the request whose response has the value you need (for example your login request).
              </div>
            }
          >
            <div class="flex shrink-0 items-center gap-2 px-4 pt-3 text-md" data-testid="chain-source-header">
              <Show when={selected()}>
                {(r) => (
                  <>
                    <Pill colour={methodColour(r().method)}>{r().method}</Pill>
                    <span class="truncate font-semibold">{r().name}</span>
                  </>
                )}
              </Show>
              <Show when={preview()}>
                {(p) => (
                  <span class="shrink-0 text-secondary">
                    {`· HTTP ${p().status_code} · ${chainAgeText(p().age_secs)} ago`}
                  </span>
                )}
              </Show>
              <button
                class="btn btn-sm ml-auto shrink-0"
                title="Send this request now to get a fresh response"
                disabled={sendingNow()}
                onClick={() => void sendNow()}
              >
                <Show when={sendingNow()}>
                  <Spinner size={12} />
                </Show>
                {preview() ? "Send again" : "Send it now"}
              </button>
            </div>
            <div class="flex shrink-0 gap-0.5 border-b border-subtle px-3 pt-2" role="tablist" aria-label="Response part">
              <For each={SOURCE_TABS}>
                {([id, label]) => (
                  <button role="tab" class="sub-tab" aria-selected={source() === id} data-active={source() === id ? "" : undefined} onClick={() => pickSource(id)}>
                    {label}
                  </button>
                )}
              </For>
            </div>
            <div class="min-h-0 flex-1 overflow-auto p-3" data-testid="chain-source-content">
              <Show
                when={!answer.loading && refused()}
                fallback={
                  <SourceContent
                    loading={answer.loading}
                    preview={answer.loading ? undefined : preview()}
                    source={source()}
                    path={path()}
                    onPick={pickPath}
                  />
                }
              >
                {(message) => <OutsideNotice message={message()} onAllow={allowSelected} />}
              </Show>
            </div>
          </Show>
        </div>
      </div>
      <div class="shrink-0 space-y-2 border-t border-subtle px-4 py-3">
        <div class="flex items-center gap-2">
          <span class="w-18 shrink-0 text-sm text-secondary">{PATH_LABEL[source()]}</span>
          <input
            class="field !h-8 min-w-0 flex-1 font-mono text-code"
            aria-label={PATH_LABEL[source()]}
            placeholder={PATH_PLACEHOLDER[source()]}
            spellcheck={false}
            autocomplete="off"
            value={path()}
            onInput={(e) => pickPath(e.currentTarget.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter" && ready()) void runTest();
            }}
          />
          <button class="btn btn-sm" disabled={!ready()} onClick={() => void runTest()}>
            Test
          </button>
        </div>
        <Show when={test()}>
          {(t) => (
            <div
              class="ml-20 truncate rounded-md px-2 py-1 font-mono text-code"
              classList={{ "bg-base text-primary border border-subtle": t().ok, "bg-[var(--badge-rose-bg)] text-error": !t().ok }}
              data-testid="chain-test-result"
              data-ok={t().ok ? "true" : "false"}
              title={t().ok ? (t() as { value: string }).value : (t() as { message: string }).message}
            >
              {t().ok ? `= ${cut((t() as { value: string }).value)}` : (t() as { message: string }).message}
            </div>
          )}
        </Show>
        <div class="flex items-center gap-2">
          <span class="w-18 shrink-0 text-sm text-secondary">When</span>
          <select
            class="field !h-8 w-72 text-md"
            aria-label="When to run the source request"
            value={policy()}
            onChange={(e) => setPolicy(e.currentTarget.value as ChainPolicy)}
          >
            <For each={CHAIN_POLICIES}>{(p) => <option value={p.id}>{p.label}</option>}</For>
          </select>
          <Show when={policy() === "if_missing_or_expired"}>
            <input
              type="number"
              min="0"
              class="field !h-8 w-22 text-md"
              aria-label="Max age in seconds"
              value={maxAge()}
              onInput={(e) => {
                const n = e.currentTarget.valueAsNumber;
                setMaxAge(Number.isNaN(n) ? 0 : n);
              }}
            />
            <span class="text-sm text-secondary">seconds</span>
          </Show>
          <span class="min-w-0 flex-1 text-sm leading-4 text-muted">{policyTexts(policy()).hint}</span>
          <button class="btn btn-sm" onClick={() => closeChainDialog(null)}>
            Cancel
          </button>
          <button class="btn btn-sm btn-primary" disabled={!ready()} onClick={finish}>
            <Link size={13} aria-hidden="true" /> {start ? "Update" : "Insert"}
          </button>
        </div>
      </div>
    </Dialog.Content>
  );
}

/** The tooltip of a row whose id names another request from the tab's collection: a
 *  chain to it reads that one. None for the row a chain to its id reads. */
function namesakeTitle(row: SavedRequestItem, collectionId: string, own: string | null): string | undefined {
  const reads = savedRequestById(row.id, own);
  if (!reads || reads.collection_id === collectionId) return undefined;
  const where = collectionState.collections.find((c) => c.id === reads.collection_id)?.name ?? reads.collection_id;
  return `A chain to this id reads '${reads.name}' of '${where}': a request id names its own collection's request first.`;
}

/** The engine's refusal of another collection's request, with the way to allow it. */
function OutsideNotice(props: { message: string; onAllow: () => void }) {
  return (
    <div class="mx-auto max-w-md space-y-2 py-8 text-center" data-testid="chain-outside">
      <p class="text-body font-semibold text-primary">From another collection</p>
      <p class="text-md text-secondary" data-testid="chain-outside-message">{props.message}</p>
      <button type="button" class="btn btn-sm" onClick={() => props.onAllow()}>
        Allow
      </button>
    </div>
  );
}

function cut(value: string): string {
  return value.length > TEST_VALUE_CHARS ? `${value.slice(0, TEST_VALUE_CHARS)}…` : value;
}

/** The body as a tree when it is whole JSON of a size the tree can lay out. */
function treeValue(preview: ChainSourcePreview): { value: JsonValue } | undefined {
  if (!preview.body_is_json || preview.body_preview_truncated || preview.body_preview.length > TREE_LIMIT) return undefined;
  try {
    return { value: JSON.parse(preview.body_preview) as JsonValue };
  } catch {
    return undefined;
  }
}

function SourceContent(props: {
  loading: boolean;
  /** null: no response stored (or it could not be read). */
  preview: ChainSourcePreview | null | undefined;
  source: ChainSourceKind;
  path: string;
  onPick: (path: string) => void;
}) {
  return (
    <Switch>
      <Match when={props.loading}>
        <div class="flex h-full items-center justify-center">
          <Spinner size={20} />
        </div>
      </Match>
      <Match when={!props.preview}>
        <div class="mx-auto max-w-md space-y-2 py-8 text-center" data-testid="chain-no-response">
          <p class="text-body font-semibold text-primary">No response yet</p>
          <p class="text-md text-secondary">
            Click <b>Send it now</b> to browse its response, or type a JSONPath below (e.g.{" "}
            <code class="font-mono">$.json.token</code>). With "Run it first", it is sent automatically before your request.
          </p>
        </div>
      </Match>
      <Match when={props.source === "body" && props.preview}>
        {(p) => (
          <Show when={treeValue(p())} keyed fallback={<RawBody preview={p()} />}>
            {(tree) => (
              <div class="h-full rounded-xl border border-subtle bg-base py-1">
                <Suspense>
                  <JsonTreeView value={tree.value} selectedPath={props.path} onPick={(path) => props.onPick(path)} />
                </Suspense>
              </div>
            )}
          </Show>
        )}
      </Match>
      <Match when={props.preview}>
        {(p) => {
          const rows = () => (props.source === "header" ? p().headers : p().cookies);
          return (
            <Show when={rows().length > 0} fallback={<p class="text-md text-secondary">None in the last response.</p>}>
              <div class="divide-y divide-[var(--border-subtle)] rounded-xl border border-subtle bg-base" data-testid="chain-kv-rows">
                <For each={rows()}>
                  {(row) => (
                    <button
                      class="flex w-full items-baseline gap-3 px-3 py-1.5 text-left font-mono text-code hover:bg-hover"
                      classList={{ "bg-[var(--badge-blue-bg)]": row.key === props.path }}
                      onClick={() => props.onPick(row.key)}
                    >
                      <span class="w-48 shrink-0 truncate font-semibold" title={row.key}>
                        {row.key}
                      </span>
                      <span class="min-w-0 flex-1 break-all text-secondary">{row.value}</span>
                    </button>
                  )}
                </For>
              </div>
            </Show>
          );
        }}
      </Match>
    </Switch>
  );
}

function RawBody(props: { preview: ChainSourcePreview }) {
  return (
    <div class="flex h-full min-h-0 flex-col gap-2">
      <p class="shrink-0 text-sm text-secondary" data-testid="chain-body-note">
        {props.preview.body_is_json
          ? "The body is too large for the tree. Type a JSONPath below and click Test."
          : "The body is not JSON. Use a header or cookie, or switch the request to return JSON."}
      </p>
      <pre class="min-h-0 flex-1 overflow-auto whitespace-pre-wrap break-all rounded-xl border border-subtle bg-panel p-3 font-mono text-code">
        {props.preview.body_preview.slice(0, RAW_PREVIEW_CHARS)}
      </pre>
    </div>
  );
}
