// The connection part of the network form: HTTP version, proxy, timeout, redirects,
// decompression and the cookie jar.

import { For, Show } from "solid-js";
import type { HttpVersionPref, ProxyMode } from "../gen/commands";
import type { NetworkSettings } from "../workbench/tab_types";
import { isKeychainReference } from "../auth/auth_rules";
import { NotReadableSecret, OTHER_OWNER_SECRET_TEXT, OTHER_OWNER_SECRET_TITLE } from "../ui/NotReadableSecret";
import { holdsKeychainReference, urlWithoutPassword } from "./stored_secret_forms";
import { CheckRow, countFrom, FormRow, FormSection, type NetworkFieldSetter } from "./form_parts";

const HTTP_VERSIONS: [HttpVersionPref, string][] = [
  ["auto", "Auto (HTTP/2 via ALPN, else HTTP/1.1)"],
  ["http1", "HTTP/1.1 only"],
  ["http2", "HTTP/2 (h2c prior knowledge on http://)"],
];

const PROXY_MODES: [ProxyMode, string][] = [
  ["none", "None"],
  ["http", "HTTP"],
  ["socks5", "SOCKS5"],
];

export function ConnectionSection(props: {
  settings: NetworkSettings;
  readOnly: boolean;
  idPrefix: string;
  onField: NetworkFieldSetter;
  /** The proxy URL's reference is not read here. */
  otherOwner?: boolean;
  /** Why, in the engine's words. */
  notReadableTitle?: string;
}) {
  const id = (name: string) => `${props.idPrefix}-${name}`;
  const s = () => props.settings;
  // The stored URL holds the reference as its password, percent-encoded; a whole-value
  // reference is possible too. Replace keeps the rest of the URL to type a password into.
  const notReadable = () => s().proxy_mode !== "none" && !!props.otherOwner && holdsKeychainReference(s().proxy_url);
  const replaceProxyPassword = () =>
    props.onField("proxy_url", isKeychainReference(s().proxy_url) ? "" : urlWithoutPassword(s().proxy_url));
  return (
    <FormSection title="Connection" testId="connection-section">
      <FormRow label="HTTP version" for={id("http-version")}>
        <select
          id={id("http-version")}
          class="field !h-8 w-full max-w-sm text-md"
          value={s().http_version}
          disabled={props.readOnly}
          onChange={(e) => props.onField("http_version", e.currentTarget.value as HttpVersionPref)}
        >
          <For each={HTTP_VERSIONS}>{([value, label]) => <option value={value}>{label}</option>}</For>
        </select>
      </FormRow>
      <FormRow label="Proxy" for={id("proxy-mode")}>
        <div class="flex gap-2">
          <select
            id={id("proxy-mode")}
            class="field !h-8 w-32 shrink-0 text-md"
            value={s().proxy_mode}
            disabled={props.readOnly}
            onChange={(e) => props.onField("proxy_mode", e.currentTarget.value as ProxyMode)}
          >
            <For each={PROXY_MODES}>{([value, label]) => <option value={value}>{label}</option>}</For>
          </select>
          <Show when={notReadable()}>
            <NotReadableSecret
              text={OTHER_OWNER_SECRET_TEXT}
              title={props.notReadableTitle ?? OTHER_OWNER_SECRET_TITLE}
              onReplace={props.readOnly ? undefined : replaceProxyPassword}
              testId="proxy-url-other-owner"
            />
          </Show>
          <Show when={s().proxy_mode !== "none" && !notReadable()}>
            <input
              class="field !h-8 min-w-0 flex-1 font-mono text-sm"
              aria-label="Proxy URL"
              spellcheck={false}
              autocomplete="off"
              placeholder={s().proxy_mode === "socks5" ? "socks5://127.0.0.1:1080" : "http://user:pass@127.0.0.1:8888"}
              value={s().proxy_url}
              disabled={props.readOnly}
              onInput={(e) => props.onField("proxy_url", e.currentTarget.value)}
            />
          </Show>
        </div>
      </FormRow>
      <FormRow label="Timeout (ms)" for={id("timeout")}>
        <input
          id={id("timeout")}
          type="number"
          min="0"
          class="field !h-8 w-36 text-md"
          value={s().timeout_ms}
          disabled={props.readOnly}
          onInput={(e) => props.onField("timeout_ms", countFrom(e.currentTarget.value))}
        />
      </FormRow>
      <CheckRow
        id={id("follow")}
        label="Follow redirects"
        checked={s().follow_redirects}
        disabled={props.readOnly}
        onChange={(on) => props.onField("follow_redirects", on)}
      />
      <Show when={s().follow_redirects}>
        <FormRow label="Max redirects" for={id("max-redirects")}>
          <input
            id={id("max-redirects")}
            type="number"
            min="0"
            class="field !h-8 w-36 text-md"
            value={s().max_redirects}
            disabled={props.readOnly}
            onInput={(e) => props.onField("max_redirects", countFrom(e.currentTarget.value))}
          />
        </FormRow>
      </Show>
      <CheckRow
        id={id("decompress")}
        label="Decompress responses (gzip, deflate, br, zstd)"
        checked={s().decompress}
        disabled={props.readOnly}
        onChange={(on) => props.onField("decompress", on)}
      />
      <CheckRow
        id={id("cookie-jar")}
        label="Use cookie jar"
        hint="Send stored cookies and save Set-Cookie responses."
        checked={s().use_cookie_jar}
        disabled={props.readOnly}
        onChange={(on) => props.onField("use_cookie_jar", on)}
      />
    </FormSection>
  );
}
