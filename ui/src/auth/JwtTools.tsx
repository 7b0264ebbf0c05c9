// Under the JWT Bearer settings: sign a token with the current settings to see it, and
// decode or verify any pasted token. Results stay local to this editor.

import { ChevronDown, ChevronRight, KeyRound } from "lucide-solid";
import { createSignal, Show } from "solid-js";
import { unwrap } from "solid-js/store";
import type { AuthConfig, JwtInspection } from "../gen/commands";
import { inspectJwt, previewJwt, type JwtPreviewOwner } from "../workbench/auth_actions";
import { JwtInspectionCard } from "./JwtInspectionCard";

export function JwtTools(props: { auth: AuthConfig; owner?: JwtPreviewOwner }) {
  const [preview, setPreview] = createSignal<JwtInspection | null>(null);
  const [previewError, setPreviewError] = createSignal<string | null>(null);
  const [decodeOpen, setDecodeOpen] = createSignal(false);
  const [token, setToken] = createSignal("");
  const [key, setKey] = createSignal("");
  const [decoded, setDecoded] = createSignal<JwtInspection | null>(null);

  const runPreview = async () => {
    const result = await previewJwt(structuredClone(unwrap(props.auth)), props.owner);
    // An error without a token is a line; anything else is a card (with its own error).
    if (!("token" in result) || !result.token) {
      setPreview(null);
      setPreviewError(result.error ?? "");
    } else {
      setPreviewError(null);
      setPreview(result);
    }
  };
  const runDecode = async () => {
    const given = key().trim() === "" ? null : key();
    setDecoded(await inspectJwt(token().trim(), given, false));
  };

  return (
    <div class="space-y-3 border-t border-subtle pt-3" data-testid="jwt-tools">
      <div class="flex flex-wrap items-center gap-3">
        <button type="button" class="btn btn-sm" onClick={() => void runPreview()}>
          <KeyRound size={14} aria-hidden="true" /> Preview signed token
        </button>
        <span class="text-sm text-muted">Signs with the current settings and active environment, then decodes it.</span>
      </div>
      <Show when={previewError()}>
        <p class="text-md text-error" data-testid="jwt-preview-error">{previewError()}</p>
      </Show>
      <Show when={preview()}>{(result) => <JwtInspectionCard inspection={result()} testId="jwt-preview-card" />}</Show>

      <div>
        <button
          type="button"
          class="inline-flex items-center gap-1 text-md font-semibold text-secondary hover:text-primary"
          aria-expanded={decodeOpen()}
          onClick={() => setDecodeOpen(!decodeOpen())}
        >
          <Show when={decodeOpen()} fallback={<ChevronRight size={14} aria-hidden="true" />}>
            <ChevronDown size={14} aria-hidden="true" />
          </Show>
          Decode / verify any JWT
        </button>
        <Show when={decodeOpen()}>
          <div class="mt-2 space-y-2">
            <textarea
              class="field !h-20 w-full resize-y py-2 font-mono text-code"
              aria-label="JWT to decode"
              placeholder="Paste a JWT (eyJhbGciOiJIUzI1NiIsInR5cCI6...)"
              spellcheck={false}
              value={token()}
              onInput={(e) => setToken(e.currentTarget.value)}
            />
            <textarea
              class="field !h-16 w-full resize-y py-2 font-mono text-code"
              aria-label="Verification key"
              placeholder="Optional: HMAC secret or PEM public key to verify the signature"
              spellcheck={false}
              value={key()}
              onInput={(e) => setKey(e.currentTarget.value)}
            />
            <button type="button" class="btn btn-sm" disabled={token().trim() === ""} onClick={() => void runDecode()}>
              Decode
            </button>
            <Show when={decoded()}>{(result) => <JwtInspectionCard inspection={result()} testId="jwt-decode-card" />}</Show>
          </div>
        </Show>
      </div>
    </div>
  );
}
