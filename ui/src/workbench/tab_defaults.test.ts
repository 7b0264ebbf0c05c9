import { describe, expect, it } from "vitest";
import { newHttpTab, normaliseTab } from "./tab_defaults";

describe("request tab normalisation", () => {
  it("fills every missing field with its default", () => {
    const tab = normaliseTab({});
    expect(tab.id).toMatch(/^tab-[0-9a-z]+-\d+$/);
    expect(tab.name).toBe("Untitled Request");
    expect(tab.method).toBe("GET");
    expect(tab.body_mode).toBe("none");
    expect(tab.raw_language).toBe("json");
    expect(tab.network.timeout_ms).toBe(30000);
    expect(tab.network_inherit).toBe(true);
    expect(tab.auth.type).toBe("inherit");
    expect(tab.auth.bearer.prefix).toBe("Bearer");
    expect(tab.protocol).toBe("http");
    expect(tab.mqtt.keep_alive_secs).toBe(60);
    expect(tab.socketio.ack_timeout_ms).toBe(10000);
    expect(tab.dirty).toBe(false);
    expect(tab.collection_id).toBeNull();
  });

  it("overlays given sections and keeps ids", () => {
    const tab = normaliseTab({
      id: "tab-x",
      network: { timeout_ms: 5 } as never,
      auth: { type: "bearer", bearer: { token: "t" } } as never,
      headers: [{ id: "", key: "A", value: "1" } as never],
    });
    expect(tab.id).toBe("tab-x");
    expect(tab.network.timeout_ms).toBe(5);
    expect(tab.network.follow_redirects).toBe(true);
    expect(tab.auth.type).toBe("bearer");
    expect(tab.auth.bearer).toEqual({ token: "t", prefix: "Bearer" });
    expect(tab.headers[0].id).toMatch(/^kv-/);
    expect(tab.headers[0].enabled).toBe(true);
  });

  it("a new tab with a URL takes its parameters from the query", () => {
    const tab = newHttpTab({ url: "http://h/?a=1&b" });
    expect(tab.params.map((p) => [p.key, p.value])).toEqual([["a", "1"], ["b", ""]]);
    expect(tab.name).toBe("Untitled Request");
  });
});

describe("protocol sections from the engine", () => {
  it("reads the disabled-path lists the engine leaves out when empty as empty lists", () => {
    const tab = normaliseTab({
      websocket: { subprotocols: ["chat"] } as never,
      grpc: { service: "hello.Greeter" } as never,
      graphql: { operation_name: "Q" } as never,
      mqtt: { client_id: "c" } as never,
      socketio: { path: "/io", disabled_auth_paths: ["/token"] } as never,
    });
    expect(tab.websocket.disabled_draft_paths).toEqual([]);
    expect(tab.grpc.disabled_message_paths).toEqual([]);
    expect(tab.graphql.disabled_connection_paths).toEqual([]);
    expect(tab.mqtt.disabled_publish_paths).toEqual([]);
    expect(tab.socketio.disabled_payload_paths).toEqual([]);
    expect(tab.socketio.disabled_auth_paths).toEqual(["/token"]);
    expect(tab.websocket.subprotocols).toEqual(["chat"]);
  });
});
