import { Show } from "solid-js";
import { CircleX, Ban } from "lucide-solid";
import type { CoreError } from "../gen/commands";
import { errorCardText } from "./error_kinds";

/** `networkInherited`: the request uses inherited network settings, which its Network
 *  section shows read-only, so the TLS hint names the switch to its own settings first. */
export function ErrorCard(props: { error: CoreError; networkInherited: boolean }) {
  const text = () => errorCardText(props.error.kind);
  return (
    <div
      class={`rounded-xl p-3 ${text().neutral ? "border border-strong bg-panel" : "error-box"}`}
      data-testid="error-card"
      data-kind={props.error.kind}
    >
      <div class="flex items-center gap-2">
        <span class={`pill ${text().neutral ? "pill-neutral" : "pill-rose"}`} data-testid="error-badge">{text().badge}</span>
        <Show when={text().neutral} fallback={<CircleX size={15} class="text-error" />}>
          <Ban size={15} class="text-secondary" />
        </Show>
        <span class="font-semibold text-primary" data-testid="error-title">{text().title}</span>
      </div>
      <pre class="mt-2 whitespace-pre-wrap break-words font-mono text-sm text-secondary" data-testid="error-message">{props.error.message}</pre>
      <Show when={text().hint === "tls"}>
        <p class="mt-2 text-sm text-secondary" data-testid="error-hint">
          <Show
            when={props.networkInherited}
            fallback={
              <>
                To send anyway, open <b>Network</b> in the request panel and turn on <b>Allow insecure TLS</b>.
              </>
            }
          >
            To send anyway, open <b>Network</b> in the request panel, choose <b>Custom for this request</b>, then tick{" "}
            <b>Allow insecure TLS</b>.
          </Show>
        </p>
      </Show>
      <Show when={text().hint === "script"}>
        <p class="mt-2 text-sm text-secondary">
          Fix the script in the request's <b>Scripts → Pre-request</b> tab and send again.
        </p>
      </Show>
    </div>
  );
}
