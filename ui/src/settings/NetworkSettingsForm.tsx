// The one network settings form: the settings view edits a scope with it and a request's
// Network tab edits the tab's own settings. It shows what it is given and reports each
// change through the field callback; it never saves by itself.

import type { NetworkSettings } from "../workbench/tab_types";
import { makeId } from "../lib/ids";
import { ConnectionSection } from "./ConnectionSection";
import type { NetworkFieldSetter } from "./form_parts";
import { DnsOverridesSection, DnsServersSection } from "./DnsSections";
import { TlsSection } from "./TlsSection";

export function NetworkSettingsForm(props: {
  settings: NetworkSettings;
  readOnly: boolean;
  onField: NetworkFieldSetter;
  /** Fields ("proxy_url", "client_cert_passphrase") whose keychain reference is not read
   *  here: shown as not readable here, with Replace. */
  otherOwnerFields?: readonly string[];
  /** Why each of them is not read here, in the engine's words. */
  notReadableReasons?: Readonly<Record<string, string>>;
}) {
  // Ids of the form's own labels; two forms on one page never share them.
  const idPrefix = makeId("net");
  return (
    <div
      class="@container max-w-3xl space-y-6 transition-opacity"
      classList={{ "opacity-70": props.readOnly }}
      data-testid="network-settings-form"
      data-readonly={props.readOnly ? "true" : undefined}
    >
      <DnsOverridesSection rules={props.settings.resolve_overrides} readOnly={props.readOnly} onChange={(rules) => props.onField("resolve_overrides", rules)} />
      <DnsServersSection servers={props.settings.dns_servers} readOnly={props.readOnly} onChange={(servers) => props.onField("dns_servers", servers)} />
      <TlsSection
        settings={props.settings}
        readOnly={props.readOnly}
        idPrefix={idPrefix}
        onField={props.onField}
        otherOwner={props.otherOwnerFields?.includes("client_cert_passphrase") ?? false}
        notReadableTitle={props.notReadableReasons?.client_cert_passphrase}
      />
      <ConnectionSection
        settings={props.settings}
        readOnly={props.readOnly}
        idPrefix={idPrefix}
        onField={props.onField}
        otherOwner={props.otherOwnerFields?.includes("proxy_url") ?? false}
        notReadableTitle={props.notReadableReasons?.proxy_url}
      />
    </div>
  );
}
