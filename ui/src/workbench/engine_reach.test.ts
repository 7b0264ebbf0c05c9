import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BridgeCore, ENGINE_NOT_CONNECTED_MESSAGE } from "../bridge/host";
import { followBridgeConnection } from "./engine_actions";
import { refreshEngineHealth } from "./engine_health";
import { engineState, setEngineState } from "./engine_store";

const report = { status: "Healthy", environments: [] };

function stubBridge(invoke: (cmd: string) => Promise<unknown>) {
  vi.stubGlobal("window", { __CORVANITE_BRIDGE__: { invoke, registerChannel: () => 1, unregisterChannel: () => {} } });
}

describe("engine reach", () => {
  beforeEach(() => setEngineState({ reach: "waiting", engineHealth: null }));
  afterEach(() => vi.unstubAllGlobals());

  it("is unreachable without a bridge, and shows no report", async () => {
    vi.stubGlobal("window", {});
    await refreshEngineHealth();
    expect(engineState.reach).toBe("unreachable");
    expect(engineState.engineHealth).toBeNull();
  });

  it("is unreachable when the bridge fails before the engine answered (a refused token)", async () => {
    stubBridge(() => Promise.reject(new Error("The connection to Corvanite was closed")));
    await refreshEngineHealth();
    expect(engineState.reach).toBe("unreachable");
  });

  it("is connected with the engine's report, and stays so when a later read fails", async () => {
    stubBridge(async () => report);
    await refreshEngineHealth();
    expect(engineState.reach).toBe("connected");
    expect(engineState.engineHealth?.status).toBe("Healthy");
    stubBridge(() => Promise.reject(new Error("closed")));
    await refreshEngineHealth();
    expect(engineState.reach).toBe("connected");
    expect(engineState.engineHealth?.status).toBe("Healthy");
  });

  it("follows the bridge's connection: a close makes it unreachable at once and fails waiting calls, a reopen reads the health", async () => {
    // An engine that answers the health read and leaves every other call waiting.
    const core: BridgeCore = new BridgeCore((text) => {
      const call = JSON.parse(text) as { id: number; cmd: string };
      if (call.cmd === "get_engine_health") queueMicrotask(() => core.receive({ t: "ok", id: call.id, value: report }));
    });
    vi.stubGlobal("window", { __CORVANITE_BRIDGE__: core });
    followBridgeConnection();
    await refreshEngineHealth();
    expect(engineState.reach).toBe("connected");
    const waiting = core.invoke("execute_http_request", {});
    core.connectionClosed();
    expect(engineState.reach).toBe("unreachable");
    await expect(waiting).rejects.toThrow(ENGINE_NOT_CONNECTED_MESSAGE);
    // The last report stays for the views that show it; the status bar reads the reach.
    expect(engineState.engineHealth?.status).toBe("Healthy");
    core.connectionOpened();
    await vi.waitFor(() => expect(engineState.reach).toBe("connected"));
  });
});
