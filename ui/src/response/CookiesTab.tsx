import { For, Show } from "solid-js";
import { Trash2 } from "lucide-solid";
import type { HttpExecutionResult } from "../gen/commands";
import { clearCookieJar } from "../workbench/send_actions";

export function CookiesTab(props: { result: HttpExecutionResult }) {
  return (
    <div class="space-y-3">
      <button class="btn btn-sm" onClick={() => void clearCookieJar()}>
        <Trash2 size={13} />
        Clear cookie jar
      </button>
      <Show
        when={props.result.cookies_set.length}
        fallback={<p class="text-md text-secondary">This response did not set any cookies.</p>}
      >
        <div class="overflow-x-auto">
          <table class="w-full border-collapse text-sm" data-testid="cookies-table">
            <thead>
              <tr class="border-b border-subtle text-left text-xs uppercase tracking-wide text-muted">
                <For each={["Name", "Value", "Domain", "Path", "Expires", "Flags"]}>{(h) => <th class="py-1 pr-3 font-semibold">{h}</th>}</For>
              </tr>
            </thead>
            <tbody>
              <For each={props.result.cookies_set}>
                {(c) => (
                  <tr class="border-b border-subtle align-top font-mono">
                    <td class="py-1 pr-3 font-semibold text-primary">{c.name}</td>
                    <td class="min-w-24 max-w-55 py-1 pr-3 text-secondary [overflow-wrap:anywhere]">{c.value}</td>
                    <td class="py-1 pr-3 text-secondary">{c.domain}</td>
                    <td class="py-1 pr-3 text-secondary">{c.path}</td>
                    <td class="py-1 pr-3 text-secondary">{c.expires ?? "Session"}</td>
                    <td class="py-1 text-secondary">{[c.secure && "Secure", c.http_only && "HttpOnly"].filter(Boolean).join(", ")}</td>
                  </tr>
                )}
              </For>
            </tbody>
          </table>
        </div>
      </Show>
    </div>
  );
}
