// The request of a tab as the interface holds it. The engine's description lets most of a
// tab's fields, and of its rows and protocol sections, be left out; every tab that enters
// the store passes through normaliseTab (tab_defaults.ts), which fills them in, so the
// workbench works with these types, whose fields are all present. They stay assignable to
// the engine's own types, so a tab goes to a command as it is.

import type * as wire from "../gen/commands";

/** `T` with every field present; a field that admits null still does. */
type Present<T> = { [K in keyof T]-?: Exclude<T[K], undefined> };

export type FormDataField = Present<wire.FormDataField>;
export type DnsOverride = Present<wire.DnsOverride>;
export type NetworkSettings = Present<Omit<wire.NetworkSettings, "resolve_overrides">> & {
  resolve_overrides: DnsOverride[];
};
export type WsMessageTemplate = Present<wire.WsMessageTemplate>;
export type WebSocketSettings = Present<Omit<wire.WebSocketSettings, "templates">> & { templates: WsMessageTemplate[] };
export type GrpcSettings = Present<wire.GrpcSettings>;
export type GraphqlSettings = Present<wire.GraphqlSettings>;
export type MqttSubscription = Present<wire.MqttSubscription>;
export type MqttSettings = Present<Omit<wire.MqttSettings, "subscriptions">> & { subscriptions: MqttSubscription[] };
export type SocketIoSettings = Present<wire.SocketIoSettings>;

type Sections = "params" | "headers" | "form_data" | "url_encoded" | "network" | "websocket" | "grpc" | "graphql" | "mqtt" | "socketio";

export type RequestTabState = Present<Omit<wire.RequestTabState, Sections>> & {
  params: wire.KeyValueRow[];
  headers: wire.KeyValueRow[];
  form_data: FormDataField[];
  url_encoded: wire.KeyValueRow[];
  network: NetworkSettings;
  websocket: WebSocketSettings;
  grpc: GrpcSettings;
  graphql: GraphqlSettings;
  mqtt: MqttSettings;
  socketio: SocketIoSettings;
  /** The `file_revision` of the saved request the tab was opened from ("" for none): a save
   *  sends it, and the engine refuses to write over a file that changed since. The engine
   *  keeps no such field of a tab. */
  opened_revision: string;
  /** The id of the saved request the tab shows, when it is not the tab's own `id` ("" when
   *  it is, or the tab shows none): a tab of one collection's request whose id an open tab
   *  of another collection holds already has an id of its own (tab_identity.ts). The
   *  engine is sent this as the tab's `id`, and keeps no such field. */
  saved_id: string;
};

/** A tab as the engine describes it: what normaliseTab takes. */
export type TabInput = Partial<wire.RequestTabState> & { opened_revision?: string; saved_id?: string };
