// The Webhooks section and inspector driven in Chromium against `corvanite --serve`, with
// curl as the sender and loopback peers: the receiver and its settings, inboxes with
// their dialog, live new-hit badges, every tab of a hit, replay, and the auto-response.

import { execFileSync, spawn } from "node:child_process";
import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callInPage, freePort, launchBrowser, pollUntil, startHeadless, tempDir, waitForEngine } from "./harness.mjs";
import { startRecordingPeer } from "./peers.mjs";

/** curl's status line, headers and body for a request; `-s -i` with the given options. */
function curl(args, { allowFail = false } = {}) {
  try {
    return execFileSync("curl", ["-s", "-i", "--noproxy", "*", "--max-time", "10", ...args], { encoding: "utf8", timeout: 20000 });
  } catch (error) {
    if (allowFail) return null;
    throw error;
  }
}

function statusOf(answer) {
  return Number(/^HTTP\/[\d.]+ (\d+)/.exec(answer)?.[1]);
}

/** A python3 process holding a loopback port. Resolves to { port, stop() }. */
function holdPort() {
  const script = "import socket,sys\ns=socket.socket()\ns.bind(('127.0.0.1',0))\ns.listen()\nprint(s.getsockname()[1],flush=True)\nsys.stdin.read()";
  const child = spawn("python3", ["-c", script], { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve) => child.stdout.once("data", (chunk) => resolve({ port: Number(String(chunk).trim()), stop: () => child.kill() })));
}

export function webhookTests() {
  let server;
  let browser;
  let page;
  let folder;
  let recorder;
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const sidebar = () => page.getByTestId("webhook-sidebar");
  const inboxRow = (name) => sidebar().getByTestId("inbox-row").filter({ has: page.getByTestId("inbox-name").getByText(name, { exact: true }) });
  const status = async () => (await callInPage(page, "webhook_status")).data;
  const base = async () => (await status()).base_url;
  const hitRows = () => page.getByTestId("hit-row");
  const waitForHits = (n) => page.waitForFunction((n) => document.querySelectorAll('[data-testid="hit-row"]').length === n, n);
  const openMenu = async (name) => {
    await inboxRow(name).hover();
    await inboxRow(name).getByRole("button", { name: "Inbox actions" }).click();
    const menu = page.getByRole("menu", { name: "Inbox actions" });
    await menu.getByRole("menuitem").first().waitFor();
    return menu;
  };
  /** Runs the palette's command whose title holds `text`, once the palette lists it. */
  const runPalette = async (text) => {
    await page.keyboard.press("Control+k");
    const palette = page.getByRole("dialog", { name: "Global Command Palette" });
    await palette.getByRole("combobox", { name: "Search commands" }).fill(text);
    await palette.getByRole("option").first().filter({ hasText: text }).waitFor();
    await page.keyboard.press("Enter");
    await page.getByRole("dialog", { name: "Global Command Palette" }).waitFor({ state: "detached" });
  };
  const clipboard = () => page.evaluate(() => navigator.clipboard.readText());
  const createInbox = async (name, slug, preset) => {
    await page.getByRole("button", { name: "New Webhook Inbox" }).click();
    const dialog = page.getByTestId("inbox-dialog");
    await dialog.waitFor();
    await dialog.getByRole("textbox", { name: "Name" }).fill(name);
    if (slug !== undefined) await dialog.getByRole("textbox", { name: "URL path" }).fill(slug);
    if (preset) await dialog.getByText(preset, { exact: true }).click();
    await dialog.getByRole("button", { name: "Create inbox" }).click();
    await dialog.waitFor({ state: "detached" });
  };

  return [
    [
      "webhook: the first load starts the receiver on a free port and shows the default inbox",
      async () => {
        folder = tempDir("corvanite-e2e-webhook-");
        server = await startHeadless();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
        await page.locator("body").press("Alt+6");
        await sidebar().waitFor();
        await pollUntil(async () => (await status()).running);
        const { port } = await status();
        assert(port !== 45125, "a free port, not the usual one");
        await page.getByTestId("receiver-title").filter({ hasText: `Receiver on :${port}` }).waitFor();
        assertEqual(await page.getByTestId("receiver-dot").getAttribute("data-state"), "running", "the green dot");
        assertEqual(await inboxRow("Default Inbox").getByTestId("inbox-line").innerText(), "0 requests", "the default inbox's line");
      },
    ],
    [
      "webhook: the dialog suggests a slug, checks a typed one, and creates a 202 inbox that is selected",
      async () => {
        await page.getByRole("button", { name: "New Webhook Inbox" }).click();
        const dialog = page.getByTestId("inbox-dialog");
        await dialog.waitFor();
        await dialog.getByRole("textbox", { name: "Name" }).fill("Stripe Dev #2");
        assertEqual(await dialog.getByTestId("inbox-url-base").innerText(), `${await base()}/wh/`, "the fixed part of the URL");
        const slug = dialog.getByRole("textbox", { name: "URL path" });
        assertEqual(await slug.inputValue(), "stripe-dev-2", "the slug from the name");
        const create = dialog.getByRole("button", { name: "Create inbox" });
        const cases = [
          ["-abc", "Use lowercase letters, digits and dashes, starting and ending with a letter or digit."],
          ["default", 'Already used by "Default Inbox".'],
        ];
        for (const [typed, problem] of cases) {
          await slug.fill(typed);
          assertEqual(await dialog.getByTestId("inbox-slug-problem").innerText(), problem, typed);
          assert(!(await create.isEnabled()), `Create inbox is disabled for ${typed}`);
        }
        await slug.fill("stripe-dev-2");
        await dialog.getByText("202 Accepted", { exact: true }).click();
        await create.click();
        await dialog.waitFor({ state: "detached" });
        await page.getByTestId("webhook-inbox-name").filter({ hasText: "Stripe Dev #2" }).waitFor();
        const answer = curl(["-X", "POST", `${await base()}/wh/stripe-dev-2`, "-d", "{}"]);
        assertEqual(statusOf(answer), 202, "the inbox answers 202");
        assertEqual(answer.split("\r\n\r\n").slice(1).join(""), "", "with an empty body");
        await inboxRow("Stripe Dev #2").getByTestId("inbox-line").filter({ hasText: "1 request · auto-respond 202" }).waitFor();
      },
    ],
    [
      "webhook: hits to another inbox raise its new count and the section badge; opening it clears both",
      async () => {
        await page.getByRole("tab", { name: "History (Alt+2)" }).click();
        for (const n of [1, 2, 3]) curl(["-X", "POST", `${await base()}/wh/default`, "-d", `{"n":${n}}`]);
        await page.getByTestId("section-badge-webhook").filter({ hasText: "3" }).waitFor();
        await page.getByRole("tab", { name: "Webhooks (Alt+6)" }).click();
        await inboxRow("Default Inbox").getByTestId("inbox-new").filter({ hasText: "3 new" }).waitFor();
        await inboxRow("Default Inbox").click();
        await page.getByTestId("webhook-inbox-name").filter({ hasText: "Default Inbox" }).waitFor();
        await page.getByTestId("section-badge-webhook").waitFor({ state: "detached" });
        await inboxRow("Default Inbox").getByTestId("inbox-new").waitFor({ state: "detached" });
        curl(["-X", "POST", `${await base()}/wh/default`, "-d", "{}"]);
        await waitForHits(4);
        assertEqual(await page.getByTestId("section-badge-webhook").count(), 0, "no badge while the inbox is shown");
        assertEqual(await inboxRow("Default Inbox").getByTestId("inbox-new").count(), 0, "no new count while shown");
      },
    ],
    [
      "webhook: the copied sample cURL is four lines that post a Stripe invoice.paid hit",
      async () => {
        const menu = await openMenu("Stripe Dev #2");
        await menu.getByRole("menuitem", { name: "Copy sample cURL" }).click();
        await toast("Copied sample cURL").waitFor();
        const sample = await clipboard();
        assertEqual(sample.split("\n").length, 4, "four lines");
        execFileSync("bash", ["-c", sample.replace(/^curl /, "curl -s -o /dev/null --noproxy '*' ")], { timeout: 10000 });
        await inboxRow("Stripe Dev #2").click();
        await waitForHits(2);
        const newest = (await callInPage(page, "webhook_list_hits", { inboxId: "stripe-dev-2", limit: 1 })).data[0];
        assertEqual([newest.source, newest.event], ["Stripe", "invoice.paid"], "the sample's sender and event");
        await dismissToasts();
      },
    ],
    [
      "webhook: the switch stops the receiver; a held port fails with the engine's words; a bad port is refused; a new port is used",
      async () => {
        const url = `${await base()}/wh/default`;
        await sidebar().getByTestId("receiver-switch-track").click();
        await page.getByTestId("receiver-title").filter({ hasText: "Receiver off" }).waitFor();
        assertEqual(await page.getByTestId("receiver-dot").getAttribute("data-state"), "stopped", "the grey dot");
        assertEqual(curl(["-X", "POST", url], { allowFail: true }), null, "curl is refused");
        await page.getByTestId("receiver-off-banner").getByText("The receiver is off, so requests to this URL are refused.").waitFor();
        const held = await holdPort();
        try {
          const settings = page.getByRole("button", { name: "Receiver settings" });
          const apply = async (port) => {
            if ((await settings.getAttribute("aria-expanded")) !== "true") await settings.click();
            await sidebar().getByRole("spinbutton", { name: "Port" }).fill(String(port));
            await sidebar().getByRole("button", { name: "Apply" }).click();
          };
          await apply(0);
          const refused = toast("Receiver settings");
          await refused.waitFor();
          assertEqual(await refused.getByTestId("toast-message").innerText(), "The port must be a number from 1 to 65535.", "the port message");
          await dismissToasts();
          // A taken setting closes the form once the page has the engine's answer and the
          // inboxes listed again (their rows drawn anew).
          const applied = () => sidebar().getByRole("spinbutton", { name: "Port" }).waitFor({ state: "detached" });
          await apply(held.port);
          await applied();
          assertEqual((await status()).port, held.port, "the engine holds the held port");
          await sidebar().getByTestId("receiver-switch-track").click();
          await toast("Webhook receiver did not start").waitFor();
          const error = page.getByTestId("receiver-error");
          await error.waitFor();
          assert(/^Port \d+ is already in use/.test(await error.innerText()), `the engine's error: ${await error.innerText()}`);
          await dismissToasts();
          const port = await freePort();
          await apply(port);
          await applied();
          assertEqual((await status()).port, port, "the engine holds the new port");
          await sidebar().getByTestId("receiver-switch-track").click();
          await page.getByTestId("receiver-title").filter({ hasText: `Receiver on :${port}` }).waitFor();
          await page.getByTestId("inbox-url").click();
          await toast("Copied webhook URL").waitFor();
          assert((await clipboard()).includes(`:${port}/wh/`), "the copied URL has the new port");
          await dismissToasts();
        } finally {
          held.stop();
        }
      },
    ],
    [
      "webhook: rename keeps the URL; delete asks, then the URL answers 404 and the first inbox is selected",
      async () => {
        let menu = await openMenu("Stripe Dev #2");
        await menu.getByRole("menuitem", { name: "Rename…" }).click();
        const dialog = page.getByTestId("inbox-dialog");
        await dialog.getByText("Only the label changes; the URL stays the same so senders keep working.").waitFor();
        assertEqual(await dialog.getByTestId("inbox-slug-fixed").innerText(), "stripe-dev-2", "the URL is kept");
        await dialog.getByRole("button", { name: "Cancel" }).click();
        await dialog.waitFor({ state: "detached" });
        menu = await openMenu("Stripe Dev #2");
        await menu.getByRole("menuitem", { name: "Delete inbox" }).click();
        const ask = page.getByRole("alertdialog", { name: "Delete inbox" });
        await ask.waitFor();
        assert(
          (await ask.innerText()).includes('Delete "Stripe Dev #2" and its 2 captured requests? Requests to /wh/stripe-dev-2 will get 404.'),
          `the question: ${await ask.innerText()}`,
        );
        await ask.getByRole("button", { name: "Delete" }).click();
        await inboxRow("Stripe Dev #2").waitFor({ state: "detached" });
        assertEqual(statusOf(curl(["-X", "POST", `${await base()}/wh/stripe-dev-2`])), 404, "the deleted inbox's URL");
        await page.getByTestId("webhook-inbox-name").filter({ hasText: "Default Inbox" }).waitFor();
      },
    ],
    [
      "webhook: hits arrive live with their labels and paths; the filter and arrow keys work on them",
      async () => {
        await createInbox("orders", "orders");
        const url = `${await base()}/wh/orders`;
        curl(["-X", "POST", `${url}/events?x=1`, "-H", "Content-Type: application/json", "-d", '{"event":"invoice.paid","amount":4900}']);
        await waitForHits(1);
        assertEqual(await hitRows().first().getByTestId("hit-label").innerText(), "invoice.paid", "the event label");
        assertEqual(await hitRows().first().getByTestId("hit-path").innerText(), "/wh/orders/events?x=1", "the display path");
        curl(["-X", "PUT", `${url}/`, "-A", ""]);
        await waitForHits(2);
        assertEqual(await hitRows().first().getByTestId("hit-label").innerText(), "request", "a bare hit");
        curl(["-X", "POST", `${url}/x404`, "-d", "a"]);
        await waitForHits(3);
        const filter = page.getByRole("textbox", { name: "Filter requests" });
        await filter.fill("x404");
        await waitForHits(1);
        await filter.fill("zzz");
        await page.getByTestId("hit-list-empty").filter({ hasText: 'No request matches "zzz".' }).waitFor();
        await filter.fill("");
        await waitForHits(3);
        await hitRows().nth(0).click();
        await page.getByTestId("hit-list").focus();
        await page.keyboard.press("ArrowDown");
        await pollUntil(async () => (await hitRows().nth(1).getAttribute("aria-selected")) === "true");
        await page.keyboard.press("ArrowUp");
        await pollUntil(async () => (await hitRows().nth(0).getAttribute("aria-selected")) === "true");
      },
    ],
    [
      "webhook: a JSON hit shows its payload, headers, query and raw facts; a multipart hit its parts",
      async () => {
        await hitRows().filter({ hasText: "invoice.paid" }).click();
        const viewer = page.getByTestId("hit-body-viewer");
        await viewer.waitFor();
        // The editor fills its lines a moment after it shows.
        await pollUntil(async () => (await viewer.innerText()).includes('"amount": 4900'));
        assert((await viewer.innerText()).includes('"amount": 4900'), `the pretty payload: ${await viewer.innerText()}`);
        const headersTab = page.getByTestId("hit-tab-headers");
        assert(/^Headers \(\d+\)$/.test(await headersTab.innerText()), "the headers count");
        await headersTab.click();
        const keys = (await page.getByTestId("hit-headers").getByTestId("kv-key").allInnerTexts()).map((k) => k.toLowerCase());
        assert(keys.includes("content-type"), `the headers: ${keys}`);
        await page.getByTestId("hit-tab-query").click();
        assertEqual(await page.getByTestId("hit-tab-query").innerText(), "Query (1)", "the query count");
        assertEqual(await page.getByTestId("hit-query").getByTestId("kv-value").allInnerTexts(), ["1"], "the query value");
        await page.getByTestId("hit-tab-raw").click();
        const facts = await page.getByTestId("hit-raw-facts").innerText();
        assert(/From\s+127\.0\.0\.1 · curl\//.test(facts), `the sender: ${facts}`);
        assert(/read .+ · total .+ · answered 200 OK/.test(facts), `the handling: ${facts}`);
        const png = join(folder, "pixel.png");
        writeFileSync(png, Buffer.from("89504e470d0a1a0a0000000d4948445200000001000000010806000000", "hex"));
        curl(["-X", "POST", `${await base()}/wh/orders/upload`, "-F", "note=hello", "-F", `file=@${png};type=image/png`]);
        await waitForHits(4);
        await hitRows().first().click();
        const partsTab = page.getByTestId("hit-tab-form");
        await partsTab.filter({ hasText: "Parts (2)" }).waitFor();
        await partsTab.click();
        assertEqual(await page.getByTestId("hit-part-file").innerText(), "pixel.png", "the file name pill");
        await page.getByText("Binary content (use Save to collection to keep the file).").waitFor();
        await page.getByTestId("hit-tab-payload").click();
      },
    ],
    [
      "webhook: Copy as cURL keeps big numbers and repeated keys, and bash replays the same bytes",
      async () => {
        const body = '{"n":12345678901234567890,"n":1}';
        curl(["-X", "POST", `${await base()}/wh/orders/big`, "-H", "Content-Type: application/json", "-d", body]);
        await waitForHits(5);
        await hitRows().first().click();
        // The viewer shows the hit selected before until the new one's detail comes.
        await page.getByTestId("hit-body-viewer").filter({ hasText: "12345678901234567890" }).waitFor();
        await page.getByRole("button", { name: "More actions" }).click();
        await page.getByRole("menuitem", { name: "Copy as cURL" }).click();
        await toast("Copied cURL").waitFor();
        const command = await clipboard();
        assert(command.includes(`--data-raw '${body}'`), `both tokens kept: ${command}`);
        execFileSync("bash", ["-c", command.replace(/^curl /, "curl -s -o /dev/null --noproxy '*' ")], { timeout: 10000 });
        await waitForHits(6);
        const [newest] = (await callInPage(page, "webhook_list_hits", { inboxId: "orders", limit: 1 })).data;
        const detail = (await callInPage(page, "webhook_hit_detail", { hitId: newest.id })).data;
        assertEqual(detail.raw_head.split("\n")[0].startsWith("POST /wh/orders/big"), true, "the replayed path");
        assertEqual(newest.body_size, body.length, "the same body size");
        await dismissToasts();
      },
    ],
    [
      "webhook: Replay sends the hit to a loopback recorder with its path; a bad target is said in red",
      async () => {
        recorder = await startRecordingPeer();
        await hitRows().filter({ hasText: "invoice.paid" }).click();
        // Replay sends the hit shown, which is the one selected before until this one's detail comes.
        await page.getByTestId("hit-body-viewer").filter({ hasText: '"amount": 4900' }).waitFor();
        await page.getByRole("button", { name: "Replay" }).click();
        const bar = page.getByTestId("replay-bar");
        const target = bar.getByRole("textbox", { name: "Replay target URL" });
        await target.fill(`http://127.0.0.1:${recorder.port}`);
        await bar.getByRole("button", { name: "Send" }).click();
        await bar.getByTestId("replay-status").filter({ hasText: "200 OK" }).waitFor();
        assertEqual(recorder.received.at(-1).path, "/events?x=1", "the sub-path and query");
        assertEqual(recorder.received.at(-1).body, '{"event":"invoice.paid","amount":4900}', "the exact body");
        // The headers curl sent, none of the send road's own: curl asked for no encoding.
        const headers = recorder.received.at(-1).headers;
        assertEqual(headers["accept-encoding"], undefined, "no Accept-Encoding the hit did not carry");
        assert(/^curl\//.test(headers["user-agent"] ?? ""), `curl's own User-Agent: ${headers["user-agent"]}`);
        await target.fill("ftp://x");
        await bar.getByRole("button", { name: "Send" }).click();
        await bar.getByTestId("replay-error").filter({ hasText: "Replay targets must be http:// or https:// URLs" }).waitFor();
        assertEqual(await toast("Replay").count(), 0, "no toast");
        await page.reload();
        await waitForEngine(page);
        await page.locator("body").press("Alt+6");
        await inboxRow("orders").click();
        await hitRows().filter({ hasText: "invoice.paid" }).click();
        await page.getByRole("button", { name: "Replay" }).click();
        assertEqual(await page.getByRole("textbox", { name: "Replay target URL" }).inputValue(), "ftp://x", "the last target is offered again");
      },
    ],
    [
      "webhook: a hit opened as a request says it is sent as listed, and its send carries the hit's headers and no others",
      async () => {
        await hitRows().filter({ hasText: "invoice.paid" }).click();
        const listed = (await callInPage(page, "webhook_list_hits", { inboxId: "orders", limit: 100 })).data;
        const paid = listed.find((h) => h.event === "invoice.paid" && h.path === "/events");
        const hit = (await callInPage(page, "webhook_hit_detail", { hitId: paid.id })).data;
        await page.getByTitle("Open as a new request tab").click();
        await page.getByTestId("section-headers").click();
        await page.getByTestId("headers-defaults-note").filter({ hasText: "sent as listed: Corvanite adds no User-Agent, Accept, Accept-Encoding or cookies to this request." }).waitFor();
        await page.getByTestId("request-url").click();
        await page.keyboard.press("Control+A");
        await page.keyboard.insertText(`http://127.0.0.1:${recorder.port}/opened`);
        const before = recorder.received.length;
        await page.getByTestId("send-button").click();
        await pollUntil(async () => recorder.received.length > before);
        const connection = new Set(["host", "content-length", "connection", "transfer-encoding", "expect", "te", "keep-alive"]);
        const names = (pairs) => pairs.map(([name]) => name.toLowerCase()).filter((name) => !connection.has(name)).sort();
        const arrived = Object.entries(recorder.received.at(-1).headers);
        assertEqual(names(arrived), names(hit.headers.map((row) => [row.key, row.value])), "the hit's headers, no more");
        assert(/^curl\//.test(recorder.received.at(-1).headers["user-agent"] ?? ""), "curl's own User-Agent");
        await page.locator("body").press("Alt+6");
      },
    ],
    [
      "webhook: the response editor refuses status 99, saves 202 with a header and a tag, and Discard restores",
      async () => {
        await page.getByTestId("hit-tab-response").click();
        const editor = page.getByTestId("response-editor");
        await editor.waitFor();
        const statusField = editor.getByRole("spinbutton", { name: "HTTP status" });
        const save = editor.getByRole("button", { name: "Save response" });
        await statusField.fill("99");
        assertEqual(await editor.getByTestId("response-reason").innerText(), "100 – 999", "the range hint");
        assert(!(await save.isEnabled()), "Save is disabled for 99");
        await statusField.fill("202");
        await editor.getByRole("textbox", { name: "Header name" }).last().fill("X-Test");
        await editor.getByRole("textbox", { name: "Header value" }).nth(-2).fill("1");
        await editor.getByTestId("response-body-editor").locator(".cm-content").click();
        await editor.getByRole("button", { name: "{{request.method}}" }).click();
        await save.click();
        await editor.getByTestId("response-state").filter({ hasText: "Sent automatically to every new request to this inbox." }).waitFor();
        const answer = curl(["-X", "POST", `${await base()}/wh/orders`, "-d", "{}"]);
        assertEqual(statusOf(answer), 202, "the new status");
        assert(/\r\nx-test: 1\r\n/i.test(answer), "the new header");
        assert(answer.endsWith("POST"), `the rendered tag: ${answer}`);
        await statusField.fill("500");
        await editor.getByTestId("response-state").filter({ hasText: "Unsaved changes" }).waitFor();
        await editor.getByRole("button", { name: "Discard" }).click();
        assertEqual(await statusField.inputValue(), "202", "Discard restores");
        await page.getByTestId("hit-tab-payload").click();
      },
    ],
    [
      "webhook: markup in a hit is shown as text",
      async () => {
        const markup = '<img src=x onerror="window.__hit=1">';
        curl(["-X", "POST", `${await base()}/wh/orders/${encodeURIComponent(markup)}`, "-H", `X-Evil: ${markup}`, "-H", "Content-Type: application/json", "-d", JSON.stringify({ event: markup })]);
        await pollUntil(async () => (await hitRows().first().getByTestId("hit-label").innerText()) === markup);
        await hitRows().first().click();
        for (const tab of ["headers", "raw", "payload"]) await page.getByTestId(`hit-tab-${tab}`).click();
        assertEqual(await page.evaluate(() => window.__hit), undefined, "no markup ran");
      },
    ],
    [
      "webhook: the palette opens the inspector and the dialog; without inboxes the view offers one",
      async () => {
        await page.getByRole("tab", { name: "History (Alt+2)" }).click();
        await runPalette("Create Webhook Inbox");
        await page.getByTestId("inbox-dialog").waitFor();
        await page.keyboard.press("Escape");
        await sidebar().waitFor();
        for (const inbox of (await callInPage(page, "webhook_list_inboxes")).data) await callInPage(page, "webhook_delete_inbox", { inboxId: inbox.id });
        await page.reload();
        await waitForEngine(page);
        await runPalette("Open Webhook Inspector");
        await page.getByTestId("webhook-no-inbox").getByText("Create an inbox to get a URL that captures webhooks.").waitFor();
      },
    ],
    [
      "webhook: stop everything",
      async () => {
        recorder?.stop();
        await browser?.close();
        await server?.stop();
        if (folder) rmSync(folder, { recursive: true, force: true });
      },
    ],
  ];
}
