import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { refreshEngineHealth } from "./engine_actions";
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
});
