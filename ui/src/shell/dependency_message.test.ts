import { describe, expect, it } from "vitest";
import { dependencyNote } from "./dependency_message";

const ev = (phase: string, message: string) => ({ seq: 0, phase, message, timestamp_ms: "0", bytes_transferred: 0 });

describe("dependency note", () => {
  it("shows while the dependency's own events are the latest", () => {
    const dep = ev("Dependency", "Running dependency: Login…");
    expect(dependencyNote([dep])).toBe(dep.message);
    expect(dependencyNote([dep, ev("Dns", "Login: resolving")])).toBe(dep.message);
    expect(dependencyNote([dep, ev("Dns", "resolving host")])).toBeUndefined();
    expect(dependencyNote([ev("Dns", "x")])).toBeUndefined();
  });
});
