// The store actions behind the auth editor: stored OAuth 2.0 tokens, the interactive
// sign-in, JWT preview and inspection, and revealing a saved secret.

import { commands, type AuthConfig, type JwtInspection, type OAuth2Progress, type OAuth2TokenRecord } from "../gen/commands";
import { isDesktop } from "../bridge/host";
import { EventChannel } from "../bridge/channel";
import { openExternal } from "../bridge/plugins";
import { authState, idleOAuthFlow, setAuthState } from "../auth/auth_store";
import { openBrowserMessage, tokenReceivedMessage, tokenRefreshedMessage } from "../auth/auth_rules";
import { errorToast, showToast } from "./toasts";
import { asCoreError } from "./types";
import type { RequestTabState } from "./tab_types";
import { engineTab } from "./tab_identity";

/** Replaces `oauthTokens` with the engine's list; a failed read leaves the list as it was. */
export async function loadOAuthTokens(): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.listOauth2Tokens();
  if (reply.status === "ok") setAuthState("oauthTokens", reply.data);
}

export async function refreshOAuthToken(key: string): Promise<OAuth2TokenRecord | null> {
  if (!isDesktop()) return null;
  const reply = await commands.refreshOauth2Token(key);
  if (reply.status === "error") {
    errorToast("Refresh failed", asCoreError(reply.error));
    return null;
  }
  await loadOAuthTokens();
  showToast({ kind: "success", title: "Token refreshed", message: tokenRefreshedMessage(reply.data) });
  return reply.data;
}

export async function deleteOAuthToken(key: string): Promise<void> {
  if (!isDesktop()) return;
  const reply = await commands.deleteOauth2Token(key);
  if (reply.status === "error") {
    errorToast("Could not delete token", asCoreError(reply.error));
    return;
  }
  setAuthState("oauthTokens", reply.data);
}

export function setTokenManagerOpen(open: boolean): void {
  setAuthState("tokenManagerOpen", open);
  if (open) void loadOAuthTokens();
}

export function tokenManagerOpen(): boolean {
  return authState.tokenManagerOpen;
}

/** Whose auth a JWT preview signs with, or Get New Access Token runs: a request tab (its id
 *  and collection), a folder, a collection; the engine reads the keychain secret as that
 *  owner's, as its send does, and keeps the token as its collection's. */
export type JwtPreviewOwner =
  | { kind: "request"; requestId: string; collectionId: string | null }
  | { kind: "folder"; collectionId: string; folderPath: string }
  | { kind: "collection"; collectionId: string };

/** Signs the JWT these settings would send now and decodes it; the engine's message as
 *  `error` when it cannot. */
export async function previewJwt(auth: AuthConfig, owner?: JwtPreviewOwner): Promise<JwtInspection | { error: string }> {
  if (!isDesktop()) return { error: "Desktop app only" };
  const reply = await commands.previewJwt(
    { ...auth, type: "jwt" },
    owner?.collectionId ?? null,
    owner?.kind === "folder" ? owner.folderPath : null,
    owner?.kind === "request" ? owner.requestId : null,
  );
  return reply.status === "ok" ? reply.data : { error: asCoreError(reply.error).message };
}

export async function inspectJwt(token: string, key: string | null, secretBase64: boolean): Promise<JwtInspection | null> {
  if (!isDesktop()) return null;
  const reply = await commands.inspectJwt(token, key, secretBase64);
  return reply.status === "ok" ? reply.data : null;
}

/** The secret behind a keychain reference, or null (with a toast) when it cannot be read.
 *  In a request tab, the tab's own entry: the engine decides its owner as a send does. */
export async function revealAuthSecret(value: string, tab: RequestTabState | null = null): Promise<string | null> {
  if (!isDesktop()) return null;
  const reply = await commands.revealAuthSecret(value, tab && engineTab(tab));
  if (reply.status === "error") {
    errorToast("Secret not available", asCoreError(reply.error));
    return null;
  }
  return reply.data;
}

/** The words of a refusal: the page's own Error, the host's rejection text, or an error reply. */
function failureText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  const message = (reason as { message?: unknown } | null)?.message;
  return typeof message === "string" ? message : String(reason);
}

/** Opens the authorization URL of a sign-in in the system browser; when that fails the
 *  user is asked to open it. */
async function openSignInUrl(url: string): Promise<void> {
  try {
    await openExternal(url);
  } catch (reason) {
    showToast({ kind: "warning", title: "Open this URL in your browser", message: openBrowserMessage(url, failureText(reason)) });
  }
}

/** Runs the OAuth 2.0 grant of `auth` (one sign-in at a time) and stores its token as the
 *  token of `owner`'s collection; the token's record, or null when nothing was obtained. */
export async function getNewOAuthToken(auth: AuthConfig, label: string, owner?: JwtPreviewOwner): Promise<OAuth2TokenRecord | null> {
  if (!isDesktop()) {
    showToast({ kind: "info", title: "Desktop app only" });
    return null;
  }
  if (authState.oauthFlow.running) return null;
  setAuthState("oauthFlow", { running: true, message: "Requesting a token…", url: null });
  const onProgress = new EventChannel<OAuth2Progress>((progress) => {
    if (!authState.oauthFlow.running) return;
    setAuthState("oauthFlow", { running: true, message: progress.message ?? "", url: progress.url ?? null });
    if (progress.stage === "open_browser" && progress.url) void openSignInUrl(progress.url);
  });
  try {
    const reply = await commands.oauth2GetNewToken(
      { ...auth, type: "oauth2" },
      label,
      onProgress,
      owner?.collectionId ?? null,
      owner?.kind === "folder" ? owner.folderPath : null,
      owner?.kind === "request" ? owner.requestId : null,
    );
    if (reply.status === "error") {
      const error = asCoreError(reply.error);
      if (error.kind !== "Cancelled") errorToast("OAuth 2.0 token not received", error);
      return null;
    }
    await loadOAuthTokens();
    showToast({ kind: "success", title: "Access token received", message: tokenReceivedMessage(reply.data) });
    return reply.data;
  } finally {
    setAuthState("oauthFlow", idleOAuthFlow());
  }
}

/** Ends the sign-in that waits now; the flow ends without a toast. */
export async function cancelOAuthFlow(): Promise<void> {
  if (!isDesktop()) return;
  await commands.oauth2Cancel();
}
