// The setup guide's steps: how to route each kind of client through the proxy and make
// it trust the Corvanite Root CA, with this machine's proxy address and CA file filled in.
// Every machine sees the groups in one order (Windows, macOS, Linux, then the removal; Chrome
// before Firefox), so a step is where the user last saw it; the steps added for Linux's NSS
// databases and Chromium's loopback flag follow the first steps of their group.

import type { ProxyStatus } from "../gen/commands";
import { echoUrl, proxyPort } from "./proxy_texts";

/** The name the proxy answers itself, with its certificate download page. */
export const PROXY_PAGE_HOST = "corvanite.invalid";
/** How a container names the machine it runs on. */
export const HOST_GATEWAY = "host.docker.internal";

export type GuideTab = "computer" | "browsers" | "cli" | "devices";

export const GUIDE_TABS: [GuideTab, string][] = [
  ["computer", "This computer"],
  ["browsers", "Browsers"],
  ["cli", "CLI & SDKs"],
  ["devices", "Phones & containers"],
];

export interface GuideStep {
  title: string;
  text?: string;
  command?: string;
}

/** The operating system of the page, for the steps that only it needs. */
export type GuidePlatform = "linux" | "mac" | "windows";

/** The system of the page's browser: the engine's own machine (the page is served on
 *  loopback only). */
export function guidePlatform(userAgent: string): GuidePlatform {
  if (userAgent.includes("Windows")) return "windows";
  if (userAgent.includes("Mac")) return "mac";
  return userAgent.includes("Linux") && !userAgent.includes("Android") ? "linux" : "windows";
}

export interface GuidePlaces {
  cert: string;
  port: number;
  addr: string;
  url: string;
  page: string;
  commonName: string;
}

export function guidePlaces(status: Pick<ProxyStatus, "proxy_url" | "settings" | "ca">): GuidePlaces {
  return {
    cert: status.ca.cert_path || "<path to corvanite-root-ca.pem>",
    port: proxyPort(status),
    addr: status.proxy_url.replace(/^http:\/\//, ""),
    url: status.proxy_url,
    page: `http://${PROXY_PAGE_HOST}`,
    commonName: status.ca.common_name || "Corvanite Local Root CA",
  };
}

/** Firefox keeps a certificate database per profile; this runs certutil on each. */
function eachFirefoxProfile(certutilArgs: string): string {
  return `for db in "$HOME"/.mozilla/firefox/*/cert9.db; do certutil -d sql:"$(dirname "$db")" ${certutilArgs}; done`;
}

function computerSteps(p: GuidePlaces): Record<GuidePlatform, GuideStep[]> {
  const nss = "sql:$HOME/.pki/nssdb";
  return {
    windows: [
      {
        title: "Windows: trust the Root CA (current user, no admin needed)",
        text: "Windows asks you to confirm. Chrome, Edge and most desktop apps use this store.",
        command: `certutil -user -addstore Root "${p.cert}"`,
      },
      {
        title: "Windows: route the system through the proxy",
        text: `Settings → Network & internet → Proxy → Manual proxy setup → Address 127.0.0.1, Port ${p.port}. For WinHTTP services:`,
        command: `netsh winhttp set proxy ${p.addr}`,
      },
    ],
    mac: [
      { title: "macOS: trust the Root CA", command: `sudo security add-trusted-cert -d -r trustRoot -k /Library/Keychains/System.keychain "${p.cert}"` },
      {
        title: "macOS: route the system through the proxy",
        text: `System Settings → Network → (your network) → Details → Proxies → Web proxy (HTTP) and Secure web proxy (HTTPS) = 127.0.0.1 : ${p.port}.`,
      },
    ],
    linux: [
      {
        title: "Linux (Debian / Ubuntu): trust the Root CA",
        command: `sudo cp "${p.cert}" /usr/local/share/ca-certificates/corvanite-root-ca.crt && sudo update-ca-certificates`,
      },
      {
        title: "Linux: what reads the system store",
        text: "curl, wget, Python and most command-line tools trust the certificates of the system store. Chromium, Chrome and Firefox do not: each reads an NSS certificate database of its own (the next steps; certutil comes with the libnss3-tools package).",
      },
      {
        title: "Linux: trust the Root CA in Chromium and Chrome",
        text: "Restart the browser afterwards.",
        command: `mkdir -p "$HOME/.pki/nssdb" && certutil -d ${nss} -A -t "C,," -n "${p.commonName}" -i "${p.cert}"`,
      },
      {
        title: "Linux: trust the Root CA in Firefox",
        text: "Close Firefox first. This adds the CA to each of your Firefox profiles.",
        command: eachFirefoxProfile(`-A -t "C,," -n "${p.commonName}" -i "${p.cert}"`),
      },
      {
        title: "Linux: remove the Root CA from the system store when you are done",
        command: "sudo rm /usr/local/share/ca-certificates/corvanite-root-ca.crt && sudo update-ca-certificates",
      },
      { title: "Linux: remove it from Chromium and Chrome", command: `certutil -d ${nss} -D -n "${p.commonName}"` },
      { title: "Linux: remove it from Firefox", text: "Close Firefox first.", command: eachFirefoxProfile(`-D -n "${p.commonName}"`) },
    ],
  };
}

export function guideSteps(tab: GuideTab, p: GuidePlaces, platform: GuidePlatform = "windows"): GuideStep[] {
  switch (tab) {
    case "computer": {
      const steps = computerSteps(p);
      return [
        ...steps.windows,
        ...steps.mac,
        ...steps.linux,
        { title: "Remove the trust when you are done", command: `certutil -user -delstore Root "${p.commonName}"` },
      ];
    }
    case "browsers": {
      const chromium: GuideStep = {
        title: "Chromium on Linux with only this browser using the proxy",
        text: 'It trusts the CA through its NSS database (see This computer). --proxy-bypass-list="<-loopback>" sends localhost and 127.0.0.1 through the proxy as well.',
        command: `chromium --proxy-server="${p.addr}" --proxy-bypass-list="<-loopback>" --user-data-dir="$HOME/.cache/corvanite-chromium"`,
      };
      return [
        {
          title: "Chrome / Edge with only this browser using the proxy",
          text: "They use the operating system's certificate store (see This computer).",
          command: `chrome --proxy-server="${p.addr}" --user-data-dir="%TEMP%\\corvanite-chrome"`,
        },
        ...(platform === "linux" ? [chromium] : []),
        {
          title: "Chromium, Chrome and Edge skip the proxy for localhost",
          text: 'They send requests to localhost and 127.0.0.1 straight to the local server, past any proxy, unless they are started with --proxy-bypass-list="<-loopback>" as well.',
        },
        {
          title: "Firefox",
          text: `Settings → General → Network Settings → Manual proxy configuration: HTTP Proxy 127.0.0.1, Port ${p.port}, tick "Also use this proxy for HTTPS". Then Settings → Privacy & Security → Certificates → View Certificates → Authorities → Import… the Root CA and tick "Trust this CA to identify websites".`,
        },
        { title: "Any browser on any device", text: "With the proxy configured, open this page to download the certificate:", command: `${p.page}/` },
      ];
    }
    case "cli":
      return [
        { title: "curl", command: `curl -x ${p.url} --cacert "${p.cert}" "${echoUrl(true)}" -H "X-App-Client: ZiridoZor"` },
        { title: "Any tool that reads proxy variables (bash / zsh)", command: `export HTTP_PROXY=${p.url} HTTPS_PROXY=${p.url}` },
        { title: "PowerShell", command: `$env:HTTP_PROXY="${p.url}"; $env:HTTPS_PROXY="${p.url}"` },
        {
          title: "Node.js",
          text: "Node 24+ honours the proxy variables with NODE_USE_ENV_PROXY=1; extra CAs come from NODE_EXTRA_CA_CERTS.",
          command: `NODE_USE_ENV_PROXY=1 NODE_EXTRA_CA_CERTS="${p.cert}" HTTPS_PROXY=${p.url} node app.js`,
        },
        { title: "Python (requests / httpx)", command: `REQUESTS_CA_BUNDLE="${p.cert}" SSL_CERT_FILE="${p.cert}" HTTPS_PROXY=${p.url} python app.py` },
        {
          title: "Java",
          command: `java -Dhttp.proxyHost=127.0.0.1 -Dhttp.proxyPort=${p.port} -Dhttps.proxyHost=127.0.0.1 -Dhttps.proxyPort=${p.port} -jar app.jar`,
        },
      ];
    case "devices":
      return [
        {
          title: "Let other devices reach the proxy",
          text: "Turn on Listen on all interfaces (0.0.0.0) in the proxy settings and allow the port in your firewall. Use your computer's LAN IP below.",
        },
        {
          title: "Android (Wi-Fi or emulator)",
          text: `Wi-Fi → (network) → Proxy → Manual: your computer's IP, port ${p.port} (emulator: 10.0.2.2). Open ${p.page}/ca.cer in the browser and install it as a CA certificate. Apps trust user CAs only when their network security config allows it (typical for debug builds).`,
        },
        {
          title: "iPhone / iPad",
          text: `Wi-Fi → (i) → Configure Proxy → Manual: your computer's IP, port ${p.port}. In Safari open ${p.page}/ca.pem, install the profile, then Settings → General → About → Certificate Trust Settings → enable full trust for the Corvanite Root CA.`,
        },
        {
          title: "Docker containers",
          command: `docker run -e HTTP_PROXY=http://${HOST_GATEWAY}:${p.port} -e HTTPS_PROXY=http://${HOST_GATEWAY}:${p.port} -v "${p.cert}:/usr/local/share/ca-certificates/corvanite.crt:ro" your-image`,
        },
      ];
  }
}
