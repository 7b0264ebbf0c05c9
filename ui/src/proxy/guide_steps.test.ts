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

  it("lists Windows, macOS, Linux and the removal on every system, Linux's system store before its NSS steps", () => {
    const status = defaultProxyStatus();
    status.ca = { ...status.ca, ready: true, cert_path: "/data/ca.pem", common_name: "Corvanite Root CA 2026" };
    const order = [
      "Windows: trust the Root CA (current user, no admin needed)",
      "Windows: route the system through the proxy",
      "macOS: trust the Root CA",
      "macOS: route the system through the proxy",
      "Linux (Debian / Ubuntu): trust the Root CA",
      "Linux: what reads the system store",
      "Linux: trust the Root CA in Chromium and Chrome",
      "Linux: trust the Root CA in Firefox",
      "Linux: remove the Root CA from the system store when you are done",
      "Linux: remove it from Chromium and Chrome",
      "Linux: remove it from Firefox",
      "Remove the trust when you are done",
    ];
    for (const platform of ["linux", "windows", "mac"] as const) {
      expect(guideSteps("computer", guidePlaces(status), platform).map((s) => s.title)).toEqual(order);
    }
    const linux = guideSteps("computer", guidePlaces(status), "linux").map((s) => s.command ?? "");
    expect(linux).toContain('sudo cp "/data/ca.pem" /usr/local/share/ca-certificates/corvanite-root-ca.crt && sudo update-ca-certificates');
    expect(linux).toContain('mkdir -p "$HOME/.pki/nssdb" && certutil -d sql:$HOME/.pki/nssdb -A -t "C,," -n "Corvanite Root CA 2026" -i "/data/ca.pem"');
    expect(linux).toContain(
      'for db in "$HOME"/.mozilla/firefox/*/cert9.db; do certutil -d sql:"$(dirname "$db")" -A -t "C,," -n "Corvanite Root CA 2026" -i "/data/ca.pem"; done',
    );
    expect(linux).toContain("sudo rm /usr/local/share/ca-certificates/corvanite-root-ca.crt && sudo update-ca-certificates");
    expect(linux).toContain('certutil -d sql:$HOME/.pki/nssdb -D -n "Corvanite Root CA 2026"');
    expect(linux).toContain('for db in "$HOME"/.mozilla/firefox/*/cert9.db; do certutil -d sql:"$(dirname "$db")" -D -n "Corvanite Root CA 2026"; done');
    expect(linux[linux.length - 1]).toBe('certutil -user -delstore Root "Corvanite Root CA 2026"');
  });

  it("starts with Chrome / Edge; on Linux Chromium with the loopback addresses through the proxy follows; says why everywhere", () => {
    const status = defaultProxyStatus();
    const titles = (platform: "linux" | "windows" | "mac") => guideSteps("browsers", guidePlaces(status), platform).map((s) => s.title);
    expect(titles("linux")).toEqual([
      "Chrome / Edge with only this browser using the proxy",
      "Chromium on Linux with only this browser using the proxy",
      "Chromium, Chrome and Edge skip the proxy for localhost",
      "Firefox",
      "Any browser on any device",
    ]);
    expect(titles("windows")).toEqual(titles("linux").filter((t) => !t.startsWith("Chromium on Linux")));
    expect(titles("mac")).toEqual(titles("windows"));
    expect(guideSteps("browsers", guidePlaces(status), "linux")[1].command).toBe(
      'chromium --proxy-server="127.0.0.1:8888" --proxy-bypass-list="<-loopback>" --user-data-dir="$HOME/.cache/corvanite-chromium"',
    );
    for (const platform of ["linux", "windows", "mac"] as const) {
      expect(guideSteps("browsers", guidePlaces(status), platform).some((s) => s.text?.includes('--proxy-bypass-list="<-loopback>"') && s.text.includes("127.0.0.1"))).toBe(true);
    }
  });

  it.each([
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/16.0 Safari/605.1.15", "linux"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) HeadlessChrome/156.0.0.0 Safari/537.36", "linux"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_4) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.4 Safari/605.1.15", "mac"],
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 Safari/537.36 Edg/124.0.0.0", "windows"],
  ] as const)("reads the system of %s", (agent, platform) => expect(guidePlatform(agent)).toBe(platform));
});
