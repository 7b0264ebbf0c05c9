import { afterEach, describe, expect, it } from "vitest";
import type { CommandReply, GrpcCallInfo, GrpcCatalog, GrpcEvent } from "../gen/commands";
import { grpcCall, releaseGrpc, setGrpcCallEnv } from "../grpc/grpc_call_store";
import { grpcCatalogState, setGrpcCatalogEnv } from "../grpc/grpc_catalog_store";
import { invokeOrSendActiveGrpc } from "./grpc_actions";
import { normaliseTab } from "./tab_defaults";
import { setTabsState } from "./tabs_store";
import { setToastState, toastState } from "./toast_store";

const INFO = {
  session_id: "g", call_id: "c", url: "http://localhost:45124", path: "/hello.HelloService/BidiHello", kind: "bidi_streaming",
  input_type: "hello.HelloRequest", output_type: "hello.HelloResponse", request_metadata: [], remote_addr: "127.0.0.1:45124", tls: null,
  timing: { dns_lookup_us: 0, tcp_connect_us: 0, proxy_tunnel_us: 0, tls_handshake_us: 0, h2_handshake_us: 0, total_us: 0 },
  deadline_ms: 0, warnings: [], started_at_ms: 0,
} as GrpcCallInfo;

function activeGrpcTab(url: string, service: string, method: string) {
  const tab = normaliseTab({ id: "g", protocol: "grpc", url, grpc: { service, method, message: '{"greeting": "hi"}' } as never });
  setTabsState({ activeTabId: "g", tabs: [tab] });
  return tab;
}

function engine(reply: CommandReply<GrpcCallInfo>, sendReply?: CommandReply<{ bytes: number; unresolved_variables: string[] }>) {
  const calls: string[] = [];
  setGrpcCallEnv({
    desktop: () => true,
    clock: { request: () => 1, cancel: () => {}, later: () => {} },
    invoke: async (_tab, _onEvent: (e: GrpcEvent) => void) => {
      calls.push("invoke");
      return reply;
    },
    send: async () => {
      calls.push("send");
      return sendReply ?? { status: "ok", data: { bytes: 4, unresolved_variables: [] } };
    },
    cancel: async () => {
      calls.push("cancel");
      return { status: "ok", data: true };
    },
    prepare: async (payload) => ({ status: "ok", data: payload }),
  });
  setGrpcCatalogEnv({
    desktop: () => true,
    load: async () => {
      calls.push("load");
      return { status: "error", error: { kind: "NetworkError", message: "refused" } } as CommandReply<GrpcCatalog>;
    },
  });
  return calls;
}

const toasts = () => toastState.toasts.map((t) => [t.kind, t.title, t.message]);

afterEach(() => {
  releaseGrpc("g");
  setGrpcCallEnv();
  setGrpcCatalogEnv();
  setToastState("toasts", []);
});

describe("Ctrl+Enter on a gRPC tab", () => {
  it("asks for an address, then for a method, before starting a call", async () => {
    const calls = engine({ status: "ok", data: INFO });
    activeGrpcTab("  ", "hello.HelloService", "SayHello");
    await invokeOrSendActiveGrpc();
    activeGrpcTab("grpc://localhost:45124", "", "");
    await invokeOrSendActiveGrpc();
    expect(toasts()).toEqual([
      ["warning", "No server address", "Enter one, e.g. grpc://localhost:45124"],
      ["warning", "No method selected", "Load the services (Reflect Services or Import .proto), then pick a service and method."],
    ]);
    expect(calls).toEqual([]);
  });

  it("starts the call and loads the services of a tab that has none", async () => {
    const calls = engine({ status: "ok", data: INFO });
    activeGrpcTab("grpc://localhost:45124", "hello.HelloService", "BidiHello");
    await invokeOrSendActiveGrpc();
    expect(calls).toEqual(["invoke", "load"]);
    expect(grpcCall("g")?.status()).toBe("open");
    expect(grpcCatalogState("g")?.status).toBe("error");
    // The open bidirectional call takes the composer's message; a refusal is a toast.
    await invokeOrSendActiveGrpc();
    expect(calls).toEqual(["invoke", "load", "send"]);
  });

  it("shows a refused send as Message not sent", async () => {
    const calls = engine({ status: "ok", data: INFO }, { status: "error", error: { kind: "InvalidConfig", message: "Bad JSON at $.greeting" } } as never);
    activeGrpcTab("grpc://localhost:45124", "hello.HelloService", "BidiHello");
    await invokeOrSendActiveGrpc();
    await invokeOrSendActiveGrpc();
    expect(calls.at(-1)).toBe("send");
    expect(toasts()).toEqual([["error", "Message not sent", "Bad JSON at $.greeting"]]);
  });

  it("does nothing on an open unary call", async () => {
    const calls = engine({ status: "ok", data: { ...INFO, kind: "unary" } });
    activeGrpcTab("grpc://localhost:45124", "hello.HelloService", "SayHello");
    await invokeOrSendActiveGrpc();
    await invokeOrSendActiveGrpc();
    expect(calls).toEqual(["invoke", "load"]);
    expect(toasts()).toEqual([]);
  });
});
