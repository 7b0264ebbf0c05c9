import { describe, expect, it } from "vitest";
import { defaultProxyStatus } from "./proxy_store";
import { GUIDE_TABS, guidePlaces, guideSteps } from "./guide_steps";

describe("setup guide", () => {
  const commands = (status: ReturnType<typeof defaultProxyStatus>) =>
    GUIDE_TABS.flatMap(([tab]) => guideSteps(tab, guidePlaces(status)))
      .map((s) => s.command)
      .filter((c): c is string => !!c);

  it("names the placeholder path before a CA exists and the CA's file after", () => {
    const before = defaultProxyStatus();
    expect(commands(before).find((c) => c.startsWith("curl"))).toContain('--cacert "<path to corvanite-root-ca.pem>"');
    const after = defaultProxyStatus();
    after.ca = { ...after.ca, ready: true, cert_path: "/data/proxy/corvanite-root-ca.pem", common_name: "Corvanite Root CA 2026" };
    const filled = commands(after);
    expect(filled.find((c) => c.startsWith("curl"))).toBe(
      'curl -x http://127.0.0.1:8888 --cacert "/data/proxy/corvanite-root-ca.pem" "https://httpbin.org/get?captured_by=corvanite" -H "X-App-Client: ZiridoZor"',
    );
    expect(filled.some((c) => c.includes("<path to"))).toBe(false);
    expect(filled).toContain('certutil -user -delstore Root "Corvanite Root CA 2026"');
  });

  it("fills in the port, the address and the proxy's own page", () => {
    const status = defaultProxyStatus();
    status.proxy_url = "http://127.0.0.1:41000";
    const all = commands(status);
    expect(all).toContain("netsh winhttp set proxy 127.0.0.1:41000");
    expect(all).toContain("http://corvanite.invalid/");
    expect(all.find((c) => c.startsWith("java"))).toContain("-Dhttps.proxyPort=41000");
    expect(all.some((c) => c.startsWith("certutil -d sql:$HOME/.pki/nssdb"))).toBe(true);
  });
});
