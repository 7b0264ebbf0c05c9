// Under the OAuth 2.0 settings: gets a new access token interactively, shows the stored
// token these settings use, and refreshes it. The flow state lives in the store, so every
// open panel shows the same running sign-in. Tokens are not settings: a read-only editor
// still gets and refreshes them.

import { Check, KeyRound, RefreshCw, X } from "lucide-solid";
import { Show } from "solid-js";
import { unwrap } from "solid-js/store";
import type { AuthConfig } from "../gen/commands";
import { cancelOAuthFlow, getNewOAuthToken, refreshOAuthToken, setTokenManagerOpen, type JwtPreviewOwner } from "../workbench/auth_actions";
import { authState } from "./auth_store";
import { currentOAuthToken, grantNeedsBrowser, isTokenExpired, localDateTime } from "./auth_rules";
import { fillEnvironmentRefs } from "../editor/template_refs";
import { activeEnvironment } from "../environments/environment_store";

export function OAuthTokenPanel(props: { auth: AuthConfig; ownerLabel: string; owner?: JwtPreviewOwner }) {
  const flow = () => authState.oauthFlow;
  // The grant and the send fill in the settings' variables before they key the token.
  const current = () =>
    currentOAuthToken(
      authState.oauthTokens,
      props.auth.oauth2,
      (text) => fillEnvironmentRefs(text, activeEnvironment()),
      props.owner ? props.owner.collectionId : undefined,
    );
  const grant = () => props.auth.oauth2.grant_type ?? "authorization_code";

  return (
    <div class="space-y-2 rounded-panel border border-subtle bg-panel p-3" data-testid="oauth-token-panel">
      <div class="flex flex-wrap items-center gap-2">
        <button
          type="button"
          class="btn btn-sm btn-primary"
          disabled={flow().running}
          onClick={() => void getNewOAuthToken(structuredClone(unwrap(props.auth)), props.ownerLabel, props.owner)}
        >
          <KeyRound size={14} aria-hidden="true" />
          {flow().running ? "Waiting…" : "Get New Access Token"}
        </button>
        <Show when={flow().running}>
          <button type="button" class="btn btn-sm" onClick={() => void cancelOAuthFlow()}>
            Cancel
          </button>
        </Show>
        <button type="button" class="btn btn-sm" onClick={() => setTokenManagerOpen(true)}>
          Manage Tokens
        </button>
      </div>

      <Show when={flow().running && flow().message}>
        <div class="text-md text-secondary" data-testid="oauth-flow-message">
          <div>{flow().message}</div>
          <Show when={flow().url}>
            <div class="mt-1 font-mono text-xs break-all select-text" data-testid="oauth-flow-url">{flow().url}</div>
          </Show>
        </div>
      </Show>

      <Show
        when={current()}
        fallback={
          <p class="text-md text-secondary" data-testid="oauth-no-token">
            No token yet.{" "}
            {grantNeedsBrowser(grant())
              ? "Click Get New Access Token to sign in in your browser."
              : "Send requests one automatically, or click Get New Access Token."}
          </p>
        }
      >
        {(token) => (
          <div class="flex flex-wrap items-center gap-2 text-md" data-testid="oauth-current-token">
            <Show
              when={!isTokenExpired(token().expires_at)}
              fallback={
                <span class="pill pill-rose">
                  <X size={12} aria-hidden="true" /> Expired
                </span>
              }
            >
              <span class="pill pill-lime">
                <Check size={12} aria-hidden="true" /> Token ready
              </span>
            </Show>
            <code class="font-mono text-code" data-testid="oauth-token-preview">{token().access_token_preview}</code>
            <span class="text-secondary">
              {token().token_type}
              {token().expires_at ? ` · expires ${localDateTime(token().expires_at!)}` : ""}
              {token().has_refresh_token ? " · refreshable" : ""}
            </span>
            <button type="button" class="btn btn-sm" title="Refresh now" onClick={() => void refreshOAuthToken(token().key)}>
              <RefreshCw size={12} aria-hidden="true" /> Refresh
            </button>
          </div>
        )}
      </Show>
    </div>
  );
}
