import { describe, expect, it } from "vitest";
import type { HttpExecutionResult } from "../gen/commands";
import { keptPhases, share, timelineScale } from "./timing";

const result = (timing: Partial<HttpExecutionResult["timing"]>, tls: unknown = null) =>
  ({
    timing: {
      auth_us: 0, redirect_us: 0, dns_lookup_us: 0, tcp_connect_us: 0, proxy_tunnel_us: 0,
      tls_handshake_us: 0, request_write_us: 0, ttfb_us: 0, content_download_us: 0, total_us: 0, ...timing,
    },
    tls,
    dns: { source: "system", connected_addr: "127.0.0.1:1", via_proxy: null, resolved_ips: ["127.0.0.1"] },
    request_body_bytes: 0,
    encoded_body_size_bytes: 10,
  }) as unknown as HttpExecutionResult;

describe("timing waterfall", () => {
  it("plain HTTP keeps the five fixed phases in order, even at 0 µs", () => {
    const phases = keptPhases(result({ dns_lookup_us: 5, ttfb_us: 10 }));
    expect(phases.map((p) => p.label)).toEqual(["DNS Lookup", "TCP Connect", "Request Sent", "Waiting (TTFB)", "Content Download"]);
    expect(phases.map((p) => p.offset)).toEqual([0, 5, 5, 5, 15]);
  });
  it("auth and TLS lead when present", () => {
    const phases = keptPhases(result({ auth_us: 3, tls_handshake_us: 4 }, { protocol_version: "TLSv1.3" }));
    expect(phases[0].label).toBe("Auth Challenge");
    expect(phases.find((p) => p.key === "tls")?.hint).toBe("TLSv1.3");
  });
  it("scales by the sum when the phases exceed the total", () => {
    const phases = keptPhases(result({ dns_lookup_us: 60, ttfb_us: 60, total_us: 100 }));
    const scale = timelineScale(100, phases);
    expect(scale).toBe(120);
    expect(share(60, scale) + share(60, scale)).toBe(100);
    expect(timelineScale(0, [])).toBe(1);
  });
});
