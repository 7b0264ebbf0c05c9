// Sort keys, the two ignore lists, and the one-click suggestions of the report.

import { For, Show } from "solid-js";
import { addIgnored, removeHeader, removePath } from "./diff_options";
import { pathChipState } from "./diff_texts";
import type { DiffSession } from "./diff_session";
import { IgnoreChipInput } from "./IgnoreChipInput";

export function DiffOptionsBar(props: { session: DiffSession }) {
  const s = props.session;
  const body = () => s.report()?.body;
  const paths = () => s.report()?.suggested_ignore_paths ?? [];
  const headers = () => s.report()?.suggested_ignore_headers ?? [];
  const addPath = (p: string) => s.changeOptions((o) => ({ ...o, ignore_paths: addIgnored(o.ignore_paths, p) }));
  const addHeader = (h: string) => s.changeOptions((o) => ({ ...o, ignore_headers: addIgnored(o.ignore_headers, h) }));
  return (
    <div class="flex shrink-0 flex-col gap-2 border-b border-subtle px-5 py-2.5" data-testid="diff-options">
      <div class="flex flex-wrap items-center gap-x-4 gap-y-2">
        <label class="flex shrink-0 items-center gap-1.5 text-sm" title="Key order differences are not changes">
          <input
            type="checkbox"
            checked={s.options().sort_keys}
            onChange={(e) => {
              const on = e.currentTarget.checked;
              s.changeOptions((o) => ({ ...o, sort_keys: on }));
            }}
          />
          Sort keys
        </label>
        <IgnoreChipInput
          label="Ignore paths"
          placeholder="$.timestamp (exact) · request_id (any depth) · $.items[*].id"
          values={s.options().ignore_paths}
          onAdd={addPath}
          onRemove={(p) => s.changeOptions((o) => ({ ...o, ignore_paths: removePath(o.ignore_paths, p) }))}
          stateOf={(p) => pathChipState(p, body())}
          testId="ignore-paths"
        />
        <IgnoreChipInput
          label="Ignore headers"
          placeholder="Date, X-Request-Id, x-amz-*"
          values={s.options().ignore_headers}
          onAdd={addHeader}
          onRemove={(h) => s.changeOptions((o) => ({ ...o, ignore_headers: removeHeader(o.ignore_headers, h) }))}
          testId="ignore-headers"
        />
      </div>
      <Show when={paths().length || headers().length}>
        <div class="flex flex-wrap items-center gap-1.5 text-sm" data-testid="diff-suggestions">
          <span class="text-secondary">Looks per-request — ignore with one click:</span>
          <For each={paths()}>
            {(p) => (
              <button class="suggestion-btn font-mono" title="Ignore this JSON path" onClick={() => addPath(p)}>
                {p}
              </button>
            )}
          </For>
          <For each={headers()}>
            {(h) => (
              <button class="suggestion-btn" title="Ignore this header" onClick={() => addHeader(h)}>
                <span class="font-mono">{h}</span>
                <span class="text-muted"> header</span>
              </button>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}
