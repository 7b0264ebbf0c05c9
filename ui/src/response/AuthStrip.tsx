import { createSignal, For, Show } from "solid-js";
import { Lock } from "lucide-solid";
import type { AuthReport } from "../gen/commands";
import { Pill } from "../ui/Pill";

/** What authentication did for the send: the scheme, where it came from, its challenge
 *  round-trips and notes, expandable to the exchanged heads. */
export function AuthStrip(props: { report: AuthReport }) {
  const [open, setOpen] = createSignal(false);
  const r = () => props.report;
  const lastNote = () => r().notes[r().notes.length - 1] ?? "";
  return (
    <div class="shrink-0 rounded-xl border border-subtle px-3 py-2 text-sm" data-testid="auth-strip">
      <div class="flex min-w-0 items-center gap-2">
        <Pill colour="blue"><Lock size={11} /> {r().scheme}</Pill>
        <Show when={r().source && r().source !== "Request"}>
          <span class="shrink-0 text-secondary">from {r().source}</span>
        </Show>
        <Show when={r().exchanges.length}>
          <Pill colour="yellow">{r().exchanges.length} challenge round-trip</Pill>
        </Show>
        <span class="min-w-0 flex-1 truncate text-secondary">{lastNote()}</span>
        <button class="shrink-0 text-accent hover:underline" onClick={() => setOpen(!open())} data-testid="auth-strip-toggle">
          {open() ? "Hide" : "Details"}
        </button>
      </div>
      <Show when={open()}>
        <div class="mt-2 space-y-1">
          <For each={r().notes}>{(note) => <div class="text-secondary">• {note}</div>}</For>
          <For each={r().exchanges}>
            {(x) => (
              <div class="space-y-1 pt-1">
                <div>Challenge: {x.status_code} in {(x.duration_us / 1000).toFixed(1)} ms</div>
                <div class="break-all font-mono text-xs">WWW-Authenticate: {x.challenge}</div>
                <pre class="max-h-32 overflow-auto whitespace-pre-wrap break-all rounded-lg bg-panel p-2 font-mono text-xs">
                  {`${x.request_head}\n${x.response_head}`}
                </pre>
              </div>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}
