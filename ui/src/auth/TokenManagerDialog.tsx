// Every stored OAuth 2.0 token (metadata only), newest first, with refresh and delete.

import * as Dialog from "@kobalte/core/dialog";
import { KeyRound, RefreshCw, Trash2, X } from "lucide-solid";
import { For, Show } from "solid-js";
import type { OAuth2TokenRecord } from "../gen/commands";
import { confirmAction } from "../bridge/plugins";
import { deleteOAuthToken, refreshOAuthToken, setTokenManagerOpen } from "../workbench/auth_actions";
import { authState } from "./auth_store";
import {
  deleteTokenQuestion,
  grantNeedsBrowser,
  isTokenExpired,
  localDateTime,
  newestFirst,
  OAUTH_GRANT_SHORT_LABELS,
} from "./auth_rules";

export function TokenManagerDialog() {
  let content: HTMLDivElement | undefined;
  // A deleted row takes its focused button along: the dialog keeps the keyboard (Escape).
  const keepFocus = () => {
    if (content && !content.contains(document.activeElement)) content.focus();
  };
  return (
    <Dialog.Root open={authState.tokenManagerOpen} onOpenChange={setTokenManagerOpen}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Dialog.Content
          ref={content}
          class="fixed left-1/2 top-[10vh] z-50 w-3xl max-w-[calc(100vw-2rem)] -translate-x-1/2 rounded-2xl border border-strong bg-elevated p-5 shadow-popover outline-none"
          data-testid="token-manager"
        >
          <div class="flex items-start justify-between gap-4">
            <Dialog.Title class="flex items-center gap-2 text-lg font-semibold text-primary">
              <KeyRound size={16} aria-hidden="true" /> OAuth 2.0 tokens
            </Dialog.Title>
            <Dialog.CloseButton class="icon-btn" aria-label="Close">
              <X size={16} aria-hidden="true" />
            </Dialog.CloseButton>
          </div>
          <Dialog.Description class="mt-1 text-md text-secondary">
            Access and refresh tokens are stored in the OS keychain; only their metadata is kept in SQLite. Requests with the same
            token URL, client, grant and scope share a token.
          </Dialog.Description>
          <Show
            when={authState.oauthTokens.length > 0}
            fallback={<p class="mt-4 text-md text-muted">No OAuth 2.0 tokens yet.</p>}
          >
            <div class="mt-4 max-h-[60vh] overflow-auto">
              <table class="w-full table-fixed border-collapse text-md">
                <thead class="sticky top-0 bg-elevated text-left text-sm text-secondary">
                  <tr>
                    <th class="w-[30%] py-1 pr-2 font-semibold">Used by</th>
                    <th class="w-[26%] py-1 pr-2 font-semibold">Grant / client</th>
                    <th class="w-[18%] py-1 pr-2 font-semibold">Token</th>
                    <th class="w-[18%] py-1 pr-2 font-semibold">Expires</th>
                    <th class="w-[8%] py-1" aria-label="Actions" />
                  </tr>
                </thead>
                <tbody>
                  <For each={newestFirst(authState.oauthTokens)}>{(record) => <TokenRow record={record} onRemoved={keepFocus} />}</For>
                </tbody>
              </table>
            </div>
          </Show>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function TokenRow(props: { record: OAuth2TokenRecord; onRemoved: () => void }) {
  const r = () => props.record;
  const endpoint = () => r().token_url || r().auth_url;
  const canRefresh = () => r().has_refresh_token || !grantNeedsBrowser(r().grant_type);
  const onRemoved = () => props.onRemoved();
  const remove = async () => {
    if (await confirmAction("Delete token", deleteTokenQuestion(r().label), "Delete")) await deleteOAuthToken(r().key);
    // The confirmation hands focus back once it has closed.
    setTimeout(onRemoved, 0);
  };
  return (
    <tr class="border-t border-subtle align-top" data-testid="token-row">
      <td class="py-2 pr-2">
        <div class="truncate" title={r().label}>{r().label}</div>
        <div class="truncate font-mono text-xs text-muted" title={endpoint()}>{endpoint()}</div>
      </td>
      <td class="py-2 pr-2">
        <div>{OAUTH_GRANT_SHORT_LABELS[r().grant_type] ?? r().grant_type}</div>
        <div class="truncate text-sm text-secondary" title={r().client_id}>{r().client_id}</div>
        <Show when={r().scope}>
          <div class="truncate text-sm text-secondary" title={r().scope}>scope: {r().scope}</div>
        </Show>
      </td>
      <td class="py-2 pr-2">
        <div class="truncate font-mono text-code">{r().access_token_preview}</div>
        <div class="text-sm text-secondary">
          {r().token_type}
          {r().has_refresh_token ? " · refreshable" : ""}
        </div>
      </td>
      <td class="py-2 pr-2">
        <Show when={r().expires_at} fallback={<span class="text-sm text-secondary">never / unknown</span>}>
          {(at) => (
            <span class={`pill ${isTokenExpired(at()) ? "pill-rose" : "pill-lime"}`}>
              {isTokenExpired(at()) ? "Expired" : localDateTime(at())}
            </span>
          )}
        </Show>
        <div class="mt-1 text-xs text-muted">got {localDateTime(r().obtained_at)}</div>
      </td>
      <td class="py-2">
        <div class="flex justify-end gap-1">
          <button
            type="button"
            class="icon-btn disabled:cursor-not-allowed disabled:opacity-40"
            title={r().has_refresh_token ? "Refresh with the refresh token" : "Request a new token"}
            aria-label={r().has_refresh_token ? "Refresh with the refresh token" : "Request a new token"}
            disabled={!canRefresh()}
            onClick={() => void refreshOAuthToken(r().key)}
          >
            <RefreshCw size={14} aria-hidden="true" />
          </button>
          <button type="button" class="icon-btn hover:!text-error" title="Delete token" aria-label="Delete token" onClick={() => void remove()}>
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </div>
      </td>
    </tr>
  );
}
