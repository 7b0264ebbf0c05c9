// The webhook inboxes in the real desktop window under Xvfb, light and dark: the sidebar
// with new-hit badges beside a selected JSON hit, and the new inbox dialog. The receiver
// port and the inboxes are stored first through `corvanite --serve` on the same data
// directory; curl is the sender.

import { execFileSync } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, freePort, tempDir, withEnginePage } from "./harness.mjs";
import { have, meanBrightness, openDesktopWindow } from "./window.test.mjs";

export function webhookWindowTests() {
  let dataDir;
  let desktop;
  let port;
  const ready = () => have("Xvfb") && have("xdotool") && have("import") && have("convert");
  const post = (inbox, path, body, headers = []) =>
    execFileSync("curl", ["-s", "-o", "/dev/null", "--noproxy", "*", "-X", "POST", `http://127.0.0.1:${port}/wh/${inbox}${path}`, "-H", "Content-Type: application/json", ...headers.flatMap((h) => ["-H", h]), "-d", body], {
      timeout: 10000,
    });
  const lightAndDark = async (name, action) => {
    const light = await desktop.shotAfter(`window-webhook-${name}-light.png`, action);
    const dark = await desktop.darkShot(`window-webhook-${name}-dark.png`, light);
    await desktop.settledAfter(() => desktop.keys("ctrl+shift+t"), { what: `the light ${name} again` });
    assert((await meanBrightness(light)) > (await meanBrightness(dark)) + 0.2, `the dark ${name} is darker`);
  };

  return [
    [
      "webhook window: the sidebar with new-hit badges and a selected JSON hit",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-webhook-window-data-");
        port = await freePort();
        await withEnginePage(dataDir, async ({ call }) => {
          await call("webhook_update_settings", { port, listenAll: false });
          await call("webhook_create_inbox", { name: "Stripe Dev", slug: "stripe-dev", response: null });
          await call("webhook_create_inbox", { name: "GitHub pushes", slug: "github", response: null });
        });
        desktop = await openDesktopWindow(dataDir, "webhook-window");
        await desktop.click(720, 884);
        await desktop.settledAfter(() => desktop.keys("alt+6"), { what: "the webhook section" });
        await desktop.settledAfter(
          () => {
            post("default", "/events?x=1", JSON.stringify({ event: "invoice.paid", amount: 4900, customer: { id: "cus_1", email: "ada@example.com" } }), ["X-Stripe-Signature: t=1,v1=abc"]);
            for (const n of [1, 2, 3]) post("github", "/push", JSON.stringify({ ref: "refs/heads/main", n }), ["X-GitHub-Event: push"]);
          },
          { what: "the hits" },
        );
        await lightAndDark("sidebar", () => post("stripe-dev", "/", JSON.stringify({ type: "charge.succeeded" })));
      },
    ],
    [
      "webhook window: a multipart hit's Parts tab, then the Response tab with the replay bar",
      async () => {
        if (!desktop) return "skip";
        const png = join(dataDir, "pixel.png");
        writeFileSync(png, Buffer.from("89504e470d0a1a0a0000000d4948445200000001000000010806000000", "hex"));
        await desktop.settledAfter(
          () =>
            execFileSync("curl", ["-s", "-o", "/dev/null", "--noproxy", "*", "-X", "POST", `http://127.0.0.1:${port}/wh/default/upload`, "-F", "note=hello from the form", "-F", `receipt=@${png};type=image/png`], {
              timeout: 10000,
            }),
          { what: "the multipart hit" },
        );
        // The newest row of the list, then the fourth tab (Parts) of the detail.
        await desktop.settledAfter(() => desktop.click(480, 182), { what: "the multipart hit selected" });
        await lightAndDark("parts", () => desktop.click(905, 127));
        // The Response tab at the end of the strip, then Replay at the right.
        await desktop.settledAfter(() => desktop.click(1000, 127), { what: "the Response tab" });
        await lightAndDark("response", () => desktop.click(1245, 127));
      },
    ],
    [
      "webhook window: the new inbox dialog",
      async () => {
        if (!desktop) return "skip";
        await desktop.settledAfter(() => desktop.keys("ctrl+k"), { what: "the palette" });
        await desktop.xdo("type", "--delay", "20", "Create Webhook Inbox");
        await lightAndDark("dialog", async () => {
          await desktop.keys("Return");
          await desktop.xdo("type", "--delay", "20", "Stripe Dev #2");
        });
        await desktop.settledAfter(() => desktop.keys("Escape"), { what: "the dialog closed" });
      },
    ],
    [
      "webhook window: stop",
      async () => {
        await desktop?.close();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
