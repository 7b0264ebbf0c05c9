import { describe, expect, it } from "vitest";
import { defaultProxyStatus } from "./proxy_store";
import { GUIDE_TABS, guidePlaces, guidePlatform, guideSteps } from "./guide_steps";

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

  it("puts the steps of the system it runs on first: on Linux, the system store, Chromium's and Firefox's databases, and their removal", () => {
    const status = defaultProxyStatus();
    status.ca = { ...status.ca, ready: true, cert_path: "/data/ca.pem", common_name: "Corvanite Root CA 2026" };
    const titles = guideSteps("computer", guidePlaces(status), "linux").map((s) => s.title);
    expect(titles.slice(0, 7).every((t) => t.startsWith("Linux"))).toBe(true);
    expect(titles.indexOf("Windows: trust the Root CA (current user, no admin needed)")).toBe(7);
    expect(titles[titles.length - 1]).toBe("Remove the trust when you are done");
    const linux = guideSteps("computer", guidePlaces(status), "linux").map((s) => s.command ?? "");
    expect(linux).toContain('sudo cp "/data/ca.pem" /usr/local/share/ca-certificates/corvanite-root-ca.crt && sudo update-ca-certificates');
    expect(linux).toContain('mkdir -p "$HOME/.pki/nssdb" && certutil -d sql:$HOME/.pki/nssdb -A -t "C,," -n "Corvanite Root CA 2026" -i "/data/ca.pem"');
    expect(linux).toContain(
      'for db in "$HOME"/.mozilla/firefox/*/cert9.db; do certutil -d sql:"$(dirname "$db")" -A -t "C,," -n "Corvanite Root CA 2026" -i "/data/ca.pem"; done',
    );
    expect(linux).toContain("sudo rm /usr/local/share/ca-certificates/corvanite-root-ca.crt && sudo update-ca-certificates");
    expect(linux).toContain('certutil -d sql:$HOME/.pki/nssdb -D -n "Corvanite Root CA 2026"');
    expect(linux).toContain('for db in "$HOME"/.mozilla/firefox/*/cert9.db; do certutil -d sql:"$(dirname "$db")" -D -n "Corvanite Root CA 2026"; done');
    // Elsewhere that system first: Windows, macOS.
    expect(guideSteps("computer", guidePlaces(status), "windows")[0].title).toBe("Windows: trust the Root CA (current user, no admin needed)");
    expect(guideSteps("computer", guidePlaces(status), "mac")[0].title).toBe("macOS: trust the Root CA");
  });

  it("starts Chromium on Linux with the loopback addresses through the proxy, and says why everywhere", () => {
    const status = defaultProxyStatus();
    const linux = guideSteps("browsers", guidePlaces(status), "linux");
    expect(linux[0].command).toBe('chromium --proxy-server="127.0.0.1:8888" --proxy-bypass-list="<-loopback>" --user-data-dir="$HOME/.cache/corvanite-chromium"');
    for (const platform of ["linux", "windows", "mac"] as const) {
      expect(guideSteps("browsers", guidePlaces(status), platform).some((s) => s.text?.includes('--proxy-bypass-list="<-loopback>"') && s.text.includes("127.0.0.1"))).toBe(true);
    }
    expect(guideSteps("browsers", guidePlaces(status), "windows")[0].title).toBe("Chrome / Edge with only this browser using the proxy");
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15", "linux"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/156.0.0.0 Safari/537.36", "linux"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15", "mac"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0", "windows"],
  ] as const)("reads the system of %s", (agent, platform) => expect(guidePlatform(agent)).toBe(platform));
});
