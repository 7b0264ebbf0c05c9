import { Check, X } from "lucide-solid";
import { Show } from "solid-js";
import type { JwtInspection } from "../gen/commands";
import { localDateTime } from "./auth_rules";

/** A decoded JWT: algorithm, signature verdict, expiry and issue time, header and payload
 *  side by side, and the whole token. */
export function JwtInspectionCard(props: { inspection: JwtInspection; testId?: string }) {
  const i = () => props.inspection;
  return (
    <div class="space-y-2 rounded-panel border border-subtle bg-panel p-3" data-testid={props.testId}>
      <div class="flex flex-wrap items-center gap-2 text-sm">
        <span class="pill pill-neutral">{i().algorithm || "?"}</span>
        <Show when={i().signature_valid === true}>
          <span class="pill pill-lime" data-testid="jwt-signature">
            <Check size={12} aria-hidden="true" /> Signature valid
          </span>
        </Show>
        <Show when={i().signature_valid === false}>
          <span class="pill pill-rose" data-testid="jwt-signature">
            <X size={12} aria-hidden="true" /> Signature invalid
          </span>
        </Show>
        <Show when={i().expires_at}>
          {(at) => (
            <span class={`pill ${i().is_expired ? "pill-rose" : "pill-blue"}`}>
              {i().is_expired ? "Expired" : "Expires"} {localDateTime(at())}
            </span>
          )}
        </Show>
        <Show when={i().issued_at}>{(at) => <span class="text-secondary">issued {localDateTime(at())}</span>}</Show>
      </div>
      <Show when={i().error}>
        <p class="text-md text-error">{i().error}</p>
      </Show>
      <Show when={i().header_json || i().payload_json}>
        <div class="grid grid-cols-2 gap-2">
          <JsonBox title="Header" text={i().header_json} />
          <JsonBox title="Payload" text={i().payload_json} />
        </div>
      </Show>
      <div>
        <div class="mb-1 text-sm font-semibold text-secondary">Token</div>
        <div class="rounded-md border border-subtle bg-base p-2 font-mono text-code break-all select-text" data-testid="jwt-token">
          {i().token}
        </div>
      </div>
    </div>
  );
}

function JsonBox(props: { title: string; text: string }) {
  return (
    <div class="min-w-0">
      <div class="mb-1 text-sm font-semibold text-secondary">{props.title}</div>
      <pre class="max-h-40 overflow-auto rounded-md border border-subtle bg-base p-2 font-mono text-code whitespace-pre-wrap break-all">
        {props.text}
      </pre>
    </div>
  );
}
