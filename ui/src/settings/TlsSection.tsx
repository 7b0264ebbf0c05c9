// The TLS part of the network form: insecure TLS, the CA bundle, the client certificate
// with either its private key (PEM) or its passphrase (PKCS#12).

import { Show } from "solid-js";
import type { NetworkSettings } from "../workbench/tab_types";
import { isKeychainReference } from "../auth/auth_rules";
import { NotReadableSecret, OTHER_OWNER_SECRET_TEXT, OTHER_OWNER_SECRET_TITLE } from "../ui/NotReadableSecret";
import { CheckRow, FormRow, FormSection, PathRow, type NetworkFieldSetter } from "./form_parts";

/** A client certificate in a PKCS#12 file carries its key, and asks a passphrase instead. */
export function isPkcs12Path(path: string): boolean {
  return /\.(pfx|p12)$/i.test(path.trim());
}

export function TlsSection(props: {
  settings: NetworkSettings;
  readOnly: boolean;
  idPrefix: string;
  onField: NetworkFieldSetter;
  /** The passphrase's reference is not read here. */
  otherOwner?: boolean;
  /** Why, in the engine's words. */
  notReadableTitle?: string;
}) {
  const id = (name: string) => `${props.idPrefix}-${name}`;
  const cert = () => props.settings.client_cert_path;
  const storedPassphrase = () => isKeychainReference(props.settings.client_cert_passphrase);
  return (
    <FormSection title="TLS / certificates" testId="tls-section">
      <CheckRow
        id={id("insecure")}
        label="Allow insecure TLS (self-signed, expired, wrong host)"
        hint="The request still completes, and the TLS tab shows why the certificate failed."
        checked={props.settings.allow_insecure_tls}
        disabled={props.readOnly}
        onChange={(on) => props.onField("allow_insecure_tls", on)}
      />
      <PathRow
        id={id("ca")}
        label="Custom CA bundle"
        placeholder="/etc/ssl/certs/company-root-ca.pem"
        value={props.settings.ca_bundle_path}
        filter={{ name: "PEM certificates", extensions: ["pem", "crt", "cer"] }}
        disabled={props.readOnly}
        onChange={(path) => props.onField("ca_bundle_path", path)}
      />
      <PathRow
        id={id("cert")}
        label="Client certificate"
        placeholder="client.pem or client.pfx (mTLS)"
        value={cert()}
        filter={{ name: "Certificates", extensions: ["pem", "crt", "pfx", "p12"] }}
        disabled={props.readOnly}
        onChange={(path) => props.onField("client_cert_path", path)}
      />
      <Show when={cert().trim() && !isPkcs12Path(cert())}>
        <PathRow
          id={id("key")}
          label="Client private key"
          placeholder="client-key.pem (empty if inside the cert file)"
          value={props.settings.client_key_path}
          filter={{ name: "PEM keys", extensions: ["pem", "key"] }}
          disabled={props.readOnly}
          onChange={(path) => props.onField("client_key_path", path)}
        />
      </Show>
      <Show when={isPkcs12Path(cert())}>
        <FormRow label="PFX passphrase" for={id("passphrase")}>
          <Show
            when={!(props.otherOwner && storedPassphrase())}
            fallback={
              <NotReadableSecret
                text={OTHER_OWNER_SECRET_TEXT}
                title={props.notReadableTitle ?? OTHER_OWNER_SECRET_TITLE}
                onReplace={props.readOnly ? undefined : () => props.onField("client_cert_passphrase", "")}
                testId="passphrase-other-owner"
              />
            }
          >
          <input
            id={id("passphrase")}
            type="password"
            class="field !h-8 w-full text-sm"
            autocomplete="off"
            spellcheck={false}
            placeholder={storedPassphrase() ? "Stored in OS keychain (type to replace)" : "Saved to the OS keychain, never to the YAML file"}
            value={storedPassphrase() ? "" : props.settings.client_cert_passphrase}
            disabled={props.readOnly}
            onInput={(e) => props.onField("client_cert_passphrase", e.currentTarget.value)}
          />
          </Show>
        </FormRow>
      </Show>
    </FormSection>
  );
}
