// What the workbench shows before the engine has answered, and all it shows in the
// design preview (a page without the engine).

import type { EngineHealthReport, EnvironmentDetail, RequestTabState } from "../gen/commands";
import { newHttpTab } from "./tab_defaults";
import { newKvRow } from "./tab_defaults";

export function sampleTab(): RequestTabState {
  return newHttpTab({
    name: "Fast OK (test server)",
    url: "http://localhost:45123/__debug/fast-ok?status=200&delay_ms=0",
    headers: [newKvRow({ key: "Accept", value: "application/json" })],
  });
}

const sampleEnv = (id: string, name: string, color: string, active: boolean): EnvironmentDetail => ({
  id,
  workspace_id: "default",
  name,
  is_active: active,
  variables: [],
  updated_at: "",
  color,
});

export function sampleEnvironments(): EnvironmentDetail[] {
  return [
    sampleEnv("env-local", "Local Development", "#22c55e", true),
    sampleEnv("env-staging", "Staging EU-West", "#f59e0b", false),
    sampleEnv("env-prod", "Production (Read-Only)", "#ef4444", false),
  ];
}

export function sampleHealth(): EngineHealthReport {
  const envs = sampleEnvironments().map((e) => ({
    id: e.id,
    name: e.name,
    is_active: e.is_active,
    variable_count: e.variables.length,
    color: e.color,
  }));
  return {
    status: "Preview",
    version: "",
    engine_runtime: "design preview",
    uptime_secs: 0,
    active_environment: envs[0],
    environments: envs,
    proxy_server: { name: "Capture Proxy", port: 8888, running: false, active_connections: 0, requests_handled: 0 },
    mock_server: { name: "Mock Server", port: 45126, running: false, active_connections: 0, requests_handled: 0 },
    webhook_server: { name: "Webhook Receiver", port: 45125, running: false, active_connections: 0, requests_handled: 0 },
    sqlite_wal_enabled: true,
  };
}
