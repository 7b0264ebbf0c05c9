// The Responses tab of the route editor: the response chips and the "Add response" menu, the
// selected response's name, status, delay and default, its body (with "Insert variable") and
// header rows, and the footer that says when it is sent, with cURL and Try it.

import { createSignal, For, Index, Show } from "solid-js";
import type { SetStoreFunction } from "solid-js/store";
import { Copy, GitBranch, Plus, Star, Trash2, X } from "lucide-solid";
import { CodeEditor, type CodeEditorHandle } from "../../editor/CodeEditor";
import type { MockRoute, MockServerStatus } from "../../gen/commands";
import { makeId } from "../../lib/ids";
import { reasonPhrase } from "../../lib/http_reasons";
import { copyWithToast } from "../../ui/copy_with_toast";
import { MenuButton } from "../../ui/MenuButton";
import { Pill } from "../../ui/Pill";
import { statusColour } from "../../workbench/pills";
import { ADDABLE_STATUSES, defaultIndex, pickHeaderLabel, responseLabel, rulesSending } from "./route_model";
import { curlCommand, pathVariables } from "./route_paths";
import { tryRoute } from "./route_try";
import { bodyVariables } from "./script_examples";

export interface ResponsesPaneProps {
  server: MockServerStatus;
  draft: MockRoute;
  setDraft: SetStoreFunction<MockRoute>;
  selected: number;
  select: (index: number) => void;
  addResponse: (status: number) => void;
  deleteResponse: (index: number) => void;
  duplicateResponse: (index: number) => void;
  saved: boolean;
  changed: boolean;
  discard: () => void;
  showRules: () => void;
}

/** A whole number clamped to the range; anything else becomes 0. */
function wholeIn(text: string, min: number, max: number): number {
  const n = Math.round(Number(text));
  if (!Number.isFinite(n) || n < min) return 0;
  return Math.min(n, max);
}

function chipTitle(route: MockRoute, index: number): string {
  if (index === defaultIndex(route)) return "Default response: sent when no rule matches";
  const rules = rulesSending(route, route.responses[index].id);
  return rules.length ? `Sent when rule ${rules.join(", ")} matches` : "Sent when asked for by name or code (or by the script)";
}

export function ResponsesPane(props: ResponsesPaneProps) {
  const [sub, setSub] = createSignal<"body" | "headers">("body");
  let body: CodeEditorHandle | undefined;
  const response = () => props.draft.responses[props.selected];
  const isDefault = () => props.selected === defaultIndex(props.draft);
  const sending = () => (response() ? rulesSending(props.draft, response().id) : []);
  const headerCount = () => response()?.headers.filter((h) => h.enabled && h.key.trim()).length ?? 0;
  const label = () => (response() ? responseLabel(response()) : "");
  const set = <K extends keyof MockRoute["responses"][number]>(key: K, value: MockRoute["responses"][number][K]) => props.setDraft("responses", props.selected, key, value);
  const language = () => (response()?.body.trimStart().startsWith("<") ? "xml" : "json");
  const curl = () => curlCommand(props.server.base_url, props.draft, pickHeaderLabel(props.draft, props.selected));
  const addHeader = () => props.setDraft("responses", props.selected, "headers", (rows) => [...rows, { id: makeId("h"), key: "", value: "", description: "", enabled: true }]);
  const removeHeader = (at: number) => props.setDraft("responses", props.selected, "headers", (rows) => rows.filter((_, i) => i !== at));

  return (
    <div class="flex min-h-0 flex-1 flex-col gap-3 p-3" data-testid="mock-responses">
      <div class="flex flex-wrap items-center gap-1.5">
        <For each={props.draft.responses}>
          {(r, i) => (
            <button
              type="button"
              class="flex items-center gap-1.5 rounded-control border px-2 py-1 text-sm"
              classList={{ "border-accent bg-tertiary": i() === props.selected, "border-subtle hover:bg-hover": i() !== props.selected }}
              title={chipTitle(props.draft, i())}
              onClick={() => props.select(i())}
              data-testid="mock-response-chip"
            >
              <Pill colour={statusColour(r.status)}>{r.status}</Pill>
              <span class="max-w-40 truncate">{r.name.trim() || reasonPhrase(r.status) || "Response"}</span>
              <Show when={i() === defaultIndex(props.draft)}>
                <Star size={12} class="fill-yellow-400 text-yellow-500" aria-label="Default" />
              </Show>
              <Show when={rulesSending(props.draft, r.id).length}>
                <GitBranch size={12} class="text-muted" aria-label="Sent by a rule" />
              </Show>
            </button>
          )}
        </For>
        <MenuButton
          label="Add response"
          class="flex items-center gap-1 rounded-control border border-dashed border-strong px-2 py-1 text-sm text-secondary hover:bg-hover"
          items={ADDABLE_STATUSES.map((status) => ({
            label: reasonPhrase(status),
            icon: () => <Pill colour={statusColour(status)} testId="mock-response-add-status">{status}</Pill>,
            run: () => props.addResponse(status),
          }))}
          testId="mock-response-add"
        >
          <Plus size={12} />
          Add response
        </MenuButton>
      </div>

      <Show when={response()}>
        <div class="flex flex-wrap items-end gap-3 text-sm">
          <label class="flex min-w-48 flex-1 flex-col gap-1">
            <span class="font-medium">Name</span>
            <input
              class="field"
              placeholder={reasonPhrase(response().status) || "Response"}
              value={response().name}
              onInput={(e) => set("name", e.currentTarget.value)}
              data-testid="mock-response-name"
            />
          </label>
          <label class="flex flex-col gap-1">
            <span class="font-medium">Status</span>
            <span class="flex items-center gap-2">
              <input
                class="field !w-20"
                type="number"
                min="100"
                max="999"
                value={response().status}
                onInput={(e) => set("status", wholeIn(e.currentTarget.value, 0, 999))}
                data-testid="mock-response-status"
              />
              <span class="w-28 truncate text-xs text-muted">{reasonPhrase(response().status) || "Custom"}</span>
            </span>
          </label>
          <label class="flex flex-col gap-1">
            <span class="font-medium">Delay</span>
            <span class="flex items-center gap-1">
              <input
                class="field !w-24"
                type="number"
                min="0"
                max="60000"
                value={response().delay_ms}
                onInput={(e) => set("delay_ms", wholeIn(e.currentTarget.value, 0, 60000))}
                data-testid="mock-response-delay"
              />
              <span class="text-xs text-muted">ms</span>
            </span>
          </label>
          <div class="flex items-center gap-2 pb-1">
            <Show when={!isDefault()}>
              <button
                type="button"
                class="text-sm text-accent hover:underline"
                title="Send this response when nothing else picks one. Save to apply."
                onClick={() => props.setDraft("default_response_id", response().id)}
                data-testid="mock-response-make-default"
              >
                Make default
              </button>
            </Show>
            <button type="button" class="btn btn-sm" onClick={() => props.duplicateResponse(props.selected)}>
              <Copy size={12} />
              Duplicate response
            </button>
            <button
              type="button"
              class="icon-btn"
              disabled={props.draft.responses.length <= 1}
              title={props.draft.responses.length <= 1 ? "A route needs at least one response" : "Delete response (and the rules that send it)"}
              aria-label="Delete response"
              onClick={() => props.deleteResponse(props.selected)}
              data-testid="mock-response-delete"
            >
              <Trash2 size={14} />
            </button>
          </div>
        </div>

        <div class="flex items-center gap-1 border-b border-subtle" role="tablist" aria-label="Response">
          <button type="button" role="tab" class="sub-tab" aria-selected={sub() === "body"} data-active={sub() === "body" ? "" : undefined} onClick={() => setSub("body")}>
            Body
          </button>
          <button
            type="button"
            role="tab"
            class="sub-tab"
            aria-selected={sub() === "headers"}
            data-active={sub() === "headers" ? "" : undefined}
            onClick={() => setSub("headers")}
            data-testid="mock-response-headers-tab"
          >
            Headers ({headerCount().toLocaleString()})
          </button>
          <span class="flex-1" />
          <Show when={sub() === "body"}>
            <MenuButton
              label="Insert variable"
              class="btn btn-sm"
              items={[
                { label: "Echo the request, script vars, shared state", disabled: true, run: () => {} },
                ...bodyVariables(pathVariables(props.draft.path)).map((token) => ({ label: token, run: () => body?.insertText(token) })),
              ]}
              testId="mock-insert-variable"
            >
              Insert variable
            </MenuButton>
          </Show>
        </div>

        <Show when={sub() === "body"}>
          <div class="min-h-40 flex-1">
            <CodeEditor
              value={response().body}
              onChange={(text) => set("body", text)}
              language={language()}
              placeholder='{"ok": true}'
              templates={false}
              ariaLabel="Response body"
              class="h-full"
              onReady={(handle) => (body = handle)}
              testId="mock-response-body"
            />
          </div>
        </Show>
        <Show when={sub() === "headers"}>
          <div class="flex flex-col gap-1" data-testid="mock-response-headers">
            <Index each={response().headers}>
              {(row, at) => (
                <div class="flex items-center gap-2" data-testid="mock-response-header-row">
                  <input
                    type="checkbox"
                    aria-label="Send this header"
                    checked={row().enabled}
                    onChange={(e) => props.setDraft("responses", props.selected, "headers", at, "enabled", e.currentTarget.checked)}
                  />
                  <input
                    class="field !h-7 w-56 font-mono text-xs"
                    placeholder="Header"
                    aria-label="Header"
                    spellcheck={false}
                    value={row().key}
                    onInput={(e) => props.setDraft("responses", props.selected, "headers", at, "key", e.currentTarget.value)}
                  />
                  <input
                    class="field !h-7 min-w-0 flex-1 font-mono text-xs"
                    placeholder="Value (variables allowed)"
                    aria-label="Value"
                    spellcheck={false}
                    value={row().value}
                    onInput={(e) => props.setDraft("responses", props.selected, "headers", at, "value", e.currentTarget.value)}
                  />
                  <button type="button" class="icon-btn !h-6 !w-6" title="Remove header" aria-label="Remove header" onClick={() => removeHeader(at)}>
                    <X size={12} />
                  </button>
                </div>
              )}
            </Index>
            <button type="button" class="self-start text-sm text-accent hover:underline" onClick={addHeader}>
              Add header
            </button>
          </div>
        </Show>

        <footer class="flex flex-wrap items-center gap-2 border-t border-subtle pt-2 text-xs text-secondary" data-testid="mock-response-footer">
          <Show
            when={isDefault()}
            fallback={
              <Show when={sending().length} fallback={<span>Ask for it with</span>}>
                <button type="button" class="text-accent hover:underline" onClick={props.showRules}>
                  Sent when rule {sending().join(", ")} matches
                </button>
                <span>· or ask for it with</span>
              </Show>
            }
          >
            <span>
              <Star size={11} class="inline fill-yellow-400 text-yellow-500" /> Default: sent when no rule matches
              {props.draft.script.trim() ? " and the script does not respond" : ""}.
            </span>
          </Show>
          <Show when={!isDefault()}>
            <button
              type="button"
              class="rounded bg-tertiary px-1.5 py-0.5 font-mono"
              title="Copy header"
              onClick={() => copyWithToast(`x-mock-response-name: ${label()}`, "header")}
            >
              x-mock-response-name: {label()}
            </button>
            <span>or</span>
            <span class="rounded bg-tertiary px-1.5 py-0.5 font-mono">x-mock-response-code: {response().status}</span>
          </Show>
          <span class="flex-1" />
          <button type="button" class="text-accent hover:underline" title="Copy a curl command for this response" onClick={() => copyWithToast(curl(), "curl")} data-testid="mock-response-curl">
            cURL
          </button>
          <Show when={props.saved}>
            <button
              type="button"
              class="btn btn-sm"
              disabled={props.changed}
              title={props.changed ? "Save first" : "Open a request tab aimed at this response"}
              onClick={() => tryRoute(props.server, props.draft, props.selected)}
              data-testid="mock-response-try"
            >
              Try it
            </button>
          </Show>
          <Show when={props.changed}>
            <button type="button" class="btn btn-sm" onClick={props.discard} data-testid="mock-response-discard">
              Discard
            </button>
          </Show>
        </footer>
      </Show>
    </div>
  );
}
