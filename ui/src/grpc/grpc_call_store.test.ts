import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { normaliseTab } from "../workbench/tab_defaults";
import type { CommandReply, GrpcCallInfo, GrpcCatalog, GrpcEvent, GrpcStats, GrpcStreamMessage } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import {
  cancelGrpc,
  endGrpcStream,
  grpcCall,
  invokeGrpc,
  isGrpcBusy,
  NO_OPEN_CALL_MESSAGE,
  rekeyGrpc,
  releaseGrpc,
  sendGrpcMessage,
  setGrpcCallEnv,
} from "./grpc_call_store";
import { grpcCatalogState, loadGrpcCatalog, methodStreamsFromClient, setGrpcCatalogEnv } from "./grpc_catalog_store";

const STATS: GrpcStats = { sent_messages: 1, received_messages: 2, sent_bytes: 10, received_bytes: 20, elapsed_ms: 5 };

function info(fields: Partial<GrpcCallInfo> = {}): GrpcCallInfo {
  return {
    session_id: "t", call_id: "c", url: "http://localhost:45124", path: "/hello.HelloService/SayHello", kind: "unary",
    input_type: "hello.HelloRequest", output_type: "hello.HelloResponse", request_metadata: [], remote_addr: "127.0.0.1:45124",
    tls: null, timing: { dns_lookup_us: 0, tcp_connect_us: 0, proxy_tunnel_us: 0, tls_handshake_us: 0, h2_handshake_us: 0, total_us: 0 },
    deadline_ms: 0, warnings: [], started_at_ms: 0, ...fields,
  };
}

function msg(seq: number, fields: Partial<GrpcStreamMessage> = {}): GrpcStreamMessage {
  return {
    seq, direction: "received", kind: "message", at_ms: 0, elapsed_ms: 0, delta_ms: 0, size: 2, json: `{"n": ${seq}}`,
    json_truncated: false, decode_error: null, hex: "", note: null, ...fields,
  };
}

/** A scripted engine: the invoke reply waits until `answer` is called, so events can come
 *  first; every command is recorded. */
function fakeEngine() {
  const calls: unknown[][] = [];
  let emit: (e: GrpcEvent) => void = () => {};
  let answer: (reply: CommandReply<GrpcCallInfo>) => void = () => {};
  setGrpcCallEnv({
    desktop: () => true,
    now: () => 1_000,
    clock: { request: () => 1, cancel: () => {}, later: () => {} },
    invoke: (tab, onEvent) => {
      calls.push(["invoke", tab.id, tab.grpc.method]);
      emit = onEvent;
      return new Promise((resolve) => (answer = resolve));
    },
    send: async (id, message, note) => {
      calls.push(["send", id, message, note]);
      return { status: "ok", data: { bytes: message.length, unresolved_variables: [] } };
    },
    endStream: async (id) => {
      calls.push(["end", id]);
      return { status: "ok", data: true };
    },
    cancel: async (id) => {
      calls.push(["cancel", id]);
      return { status: "ok", data: true };
    },
    prepare: async (payload, language, paths) => {
      calls.push(["prepare", payload, language, paths]);
      return { status: "ok", data: `stripped:${payload}` };
    },
  });
  return { calls, emit: (e: GrpcEvent) => emit(e), answer: (r: CommandReply<GrpcCallInfo>) => answer(r) };
}

function tab(id = "t", fields: Partial<RequestTabState["grpc"]> = {}): RequestTabState {
  return normaliseTab({ id, protocol: "grpc", url: "grpc://localhost:45124", grpc: { service: "hello.HelloService", method: "SayHello", ...fields } as never });
}

let engine: ReturnType<typeof fakeEngine>;
beforeEach(() => {
  engine = fakeEngine();
});
afterEach(() => {
  for (const id of ["t", "u", "v", "t@c2"]) releaseGrpc(id);
  setGrpcCallEnv();
  setGrpcCatalogEnv();
});

describe("gRPC call store", () => {
  it("follows a unary call from connecting to its status", async () => {
    const started = invokeGrpc(tab(), false);
    const model = grpcCall("t")!;
    expect(model.status()).toBe("connecting");
    expect(model.path).toBe("/hello.HelloService/SayHello");
    expect(model.halfClosed()).toBe(true);
    expect(isGrpcBusy("t")).toBe(true);
    engine.answer({ status: "ok", data: info() });
    await started;
    expect(model.status()).toBe("open");
    engine.emit({ type: "headers", metadata: [{ id: "1", key: "x-demo-server", value: "corvanite", description: "", enabled: true }], at_ms: 1 });
    engine.emit({ type: "messages", messages: [msg(1, { direction: "sent" }), msg(2)], stats: STATS });
    engine.emit({ type: "closed", status: { code: 0, name: "OK", message: "", details: [], local: false }, trailers: [], stats: STATS });
    expect(model.status()).toBe("closed");
    expect(model.headers()?.[0].key).toBe("x-demo-server");
    expect(model.log.entries.map((m) => m.seq)).toEqual([1, 2]);
    expect(model.lastReceived()?.seq).toBe(2);
    expect(model.result()?.status.name).toBe("OK");
    expect(model.stats()).toEqual(STATS);
    expect(isGrpcBusy("t")).toBe(false);
  });

  it("never takes an end of stream or a sent message as the last received", async () => {
    const started = invokeGrpc(tab(), true);
    engine.answer({ status: "ok", data: info({ kind: "bidi_streaming" }) });
    await started;
    const model = grpcCall("t")!;
    engine.emit({ type: "messages", messages: [msg(1), msg(2, { direction: "sent" })], stats: STATS });
    expect(model.lastReceived()?.seq).toBe(1);
    engine.emit({ type: "messages", messages: [msg(3, { direction: "sent", kind: "end_of_stream" })], stats: STATS });
    engine.emit({ type: "messages", messages: [msg(4, { kind: "end_of_stream" })], stats: STATS });
    expect(model.lastReceived()?.seq).toBe(1);
  });

  it("takes the engine's kind over the catalog's guess", async () => {
    const cases: [boolean, GrpcCallInfo["kind"], boolean, boolean][] = [
      [false, "bidi_streaming", true, false],
      [true, "unary", false, true],
      [true, "client_streaming", true, false],
      [false, "server_streaming", false, true],
    ];
    for (const [guess, kind, streams, halfClosed] of cases) {
      const started = invokeGrpc(tab(), guess);
      expect(grpcCall("t")!.halfClosed()).toBe(!guess);
      engine.answer({ status: "ok", data: info({ kind }) });
      const model = await started;
      expect([model.clientStreams(), model.halfClosed()], kind).toEqual([streams, halfClosed]);
    }
  });

  it("keeps a close that came before the invoke reply", async () => {
    const started = invokeGrpc(tab(), false);
    engine.emit({ type: "closed", status: { code: 4, name: "DEADLINE_EXCEEDED", message: "late", details: [], local: true }, trailers: [], stats: STATS });
    engine.answer({ status: "ok", data: info() });
    const model = await started;
    expect(model.status()).toBe("closed");
    expect(model.info()).not.toBeNull();
    expect(model.result()?.status.code).toBe(4);
  });

  it("keeps the engine's refusal and a bridge failure as the failure", async () => {
    const refused = invokeGrpc(tab(), false);
    engine.answer({ status: "error", error: { kind: "NetworkError", message: "Connection refused (127.0.0.1:1)" } });
    expect((await refused).failure()).toEqual({ kind: "NetworkError", message: "Connection refused (127.0.0.1:1)" });
    setGrpcCallEnv({ desktop: () => true, invoke: async () => Promise.reject(new Error("bridge gone")) });
    const broken = await invokeGrpc(tab(), false);
    expect(broken.status()).toBe("closed");
    expect(broken.failure()).toEqual({ kind: "Internal", message: "bridge gone" });
  });

  it("fails at once without the engine", async () => {
    setGrpcCallEnv({ desktop: () => false });
    const model = await invokeGrpc(tab(), false);
    expect(model.failure()?.kind).toBe("Internal");
    expect(model.failure()?.message).toContain("desktop application");
  });

  it("sends on an open call only, through the payload preparation", async () => {
    expect(await sendGrpcMessage("t", "{}", null, [])).toEqual({ status: "error", error: { kind: "InvalidConfig", message: NO_OPEN_CALL_MESSAGE } });
    const started = invokeGrpc(tab(), true);
    expect((await sendGrpcMessage("t", "{}", null, [])).status).toBe("error");
    engine.answer({ status: "ok", data: info({ kind: "bidi_streaming" }) });
    await started;
    const reply = await sendGrpcMessage("t", '{"a": 1}', "note", ["$.b"]);
    expect(reply.status).toBe("ok");
    expect(engine.calls).toContainEqual(["prepare", '{"a": 1}', "json", ["$.b"]]);
    expect(engine.calls).toContainEqual(["send", "t", 'stripped:{"a": 1}', "note"]);
  });

  it("half-closes before the engine answers, once", async () => {
    const started = invokeGrpc(tab(), true);
    expect(await endGrpcStream("t")).toBeUndefined();
    engine.answer({ status: "ok", data: info({ kind: "client_streaming" }) });
    const model = await started;
    const ending = endGrpcStream("t");
    expect(model.halfClosed()).toBe(true);
    await ending;
    expect(engine.calls.filter((c) => c[0] === "end")).toEqual([["end", "t"]]);
  });

  it("cancels only a running call", async () => {
    await cancelGrpc("t");
    const started = invokeGrpc(tab(), false);
    await cancelGrpc("t");
    expect(engine.calls).toContainEqual(["cancel", "t"]);
    engine.answer({ status: "error", error: { kind: "Cancelled", message: "Cancelled" } });
    await started;
    const count = engine.calls.length;
    await cancelGrpc("t");
    expect(engine.calls.length).toBe(count);
  });

  it("moves with a saved tab, cancels the old session on the next invoke, and goes with the tab", async () => {
    const started = invokeGrpc(tab("t"), false);
    engine.answer({ status: "ok", data: info() });
    const model = await started;
    rekeyGrpc("t", "u");
    expect(grpcCall("t")).toBeUndefined();
    expect(grpcCall("u")).toBe(model);
    expect(model.sessionId).toBe("t");
    const again = invokeGrpc(tab("u"), false);
    expect(engine.calls).toContainEqual(["cancel", "t"]);
    engine.answer({ status: "ok", data: info() });
    await again;
    releaseGrpc("u");
    expect(engine.calls).toContainEqual(["cancel", "u"]);
    expect(grpcCall("u")).toBeUndefined();
  });

  it("calls a tab keyed apart from its saved request by the request's id, the call the engine started", async () => {
    const keyed = { ...tab("t@c2"), saved_id: "t", collection_id: "c2" };
    const started = invokeGrpc(keyed, true);
    engine.answer({ status: "ok", data: info({ kind: "bidi_streaming" }) });
    const model = await started;
    expect(model.sessionId).toBe("t");
    await endGrpcStream("t@c2");
    // Invoked again: the engine replaces its call of that id itself.
    const again = invokeGrpc(keyed, false);
    engine.answer({ status: "ok", data: info() });
    await again;
    releaseGrpc("t@c2");
    expect(engine.calls.filter((c) => c[0] === "end" || c[0] === "cancel")).toEqual([["end", "t"], ["cancel", "t"]]);
  });

  it("clears the log but keeps the totals, headers and result", async () => {
    const started = invokeGrpc(tab(), false);
    engine.answer({ status: "ok", data: info() });
    const model = await started;
    engine.emit({ type: "messages", messages: [msg(1), msg(2)], stats: STATS });
    engine.emit({ type: "closed", status: { code: 0, name: "OK", message: "", details: [], local: false }, trailers: [], stats: STATS });
    model.clear();
    expect(model.log.entries).toEqual([]);
    expect(model.log.base).toBe(2);
    expect(model.stats()).toEqual(STATS);
    expect(model.result()).not.toBeNull();
  });
});

const CATALOG: GrpcCatalog = {
  key: "k1", origin: "Server reflection (v1) at localhost:45124", reflection_version: "v1", files: ["hello.proto"], message_types: 2,
  warnings: [], loaded_at_ms: 0,
  services: [{
    name: "hello.HelloService", package: "hello", file: "hello.proto", description: "",
    methods: [
      { name: "SayHello", path: "/hello.HelloService/SayHello", kind: "unary", input_type: "hello.HelloRequest", output_type: "hello.HelloResponse", description: "" },
      { name: "BidiHello", path: "/hello.HelloService/BidiHello", kind: "bidi_streaming", input_type: "hello.HelloRequest", output_type: "hello.HelloResponse", description: "" },
    ],
  }],
};

describe("gRPC catalog store", () => {
  it("loads, keeps the old services when a reload fails, and guesses the kind", async () => {
    const replies: CommandReply<GrpcCatalog>[] = [
      { status: "ok", data: CATALOG },
      { status: "error", error: { kind: "NetworkError", message: "Connection refused" } },
    ];
    setGrpcCatalogEnv({ desktop: () => true, load: async () => replies.shift()! });
    const loading = loadGrpcCatalog(tab());
    expect(grpcCatalogState("t")?.status).toBe("loading");
    expect(await loading).toBe(CATALOG);
    expect(grpcCatalogState("t")).toEqual({ status: "ready", catalog: CATALOG, error: null });
    expect(await loadGrpcCatalog(tab())).toBeNull();
    expect(grpcCatalogState("t")).toEqual({ status: "error", catalog: CATALOG, error: "Connection refused" });
    expect(methodStreamsFromClient("t", "hello.HelloService", "BidiHello")).toBe(true);
    expect(methodStreamsFromClient("t", "hello.HelloService", "SayHello")).toBe(false);
    expect(methodStreamsFromClient("t", "nope.Service", "BidiHello")).toBe(false);
    rekeyGrpc("t", "v");
    expect(grpcCatalogState("t")).toBeUndefined();
    expect(grpcCatalogState("v")?.catalog?.key).toBe("k1");
    releaseGrpc("v");
    expect(grpcCatalogState("v")).toBeUndefined();
  });

  it("says in preview mode that the engine loads services", async () => {
    setGrpcCatalogEnv({ desktop: () => false });
    expect(await loadGrpcCatalog(tab())).toBeNull();
    expect(grpcCatalogState("t")?.status).toBe("error");
    expect(grpcCatalogState("t")?.error).toContain("desktop application");
  });
});
