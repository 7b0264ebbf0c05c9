// The call log, the shared state and the Chaos Lab driven in Chromium against
// `corvanite --serve`, with a real mock server answering curl and fetch on 127.0.0.1:
// calls showing up live with their detail, state a route script sets and the tab's own
// edits, a refused start, presets, and test runs whose squares take chaos's colours.

import { execFileSync } from "node:child_process";
import { assert, assertEqual, callInPage, launchBrowser, nextFrames, pollUntil, startHeadless, waitForEngine } from "./harness.mjs";

/** curl's status code, or null when the connection gave no answer; never through a proxy. */
function curlStatus(args) {
  try {
    const out = execFileSync("curl", ["-s", "-o", "/dev/null", "-w", "%{http_code}", "--noproxy", "*", "--max-time", "10", ...args], { encoding: "utf8", timeout: 20000 });
    return Number(out) || null;
  } catch {
    return null;
  }
}

const JSON_TYPE = [{ id: "", key: "Content-Type", value: "application/json", description: "", enabled: true }];

function route(method, path, status, body, script = "") {
  return {
    id: "",
    name: "",
    enabled: true,
    method,
    path,
    responses: [{ id: "", name: "", status, headers: body ? JSON_TYPE : [], body, delay_ms: 0 }],
    rules: [],
    default_response_id: "",
    script,
    origin: "manual",
    origin_label: "",
    origin_id: null,
    hits: 0,
  };
}

export function chaosLabTests() {
  let server;
  let browser;
  let page;
  let base;
  const call = async (cmd, args) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply.error ?? reply.thrown)}`);
    return reply.data;
  };
  const rows = () => page.getByTestId("call-log-row");
  const rowWithPath = (path) => rows().filter({ has: page.getByTestId("call-log-path").getByText(path, { exact: true }) });
  const detail = () => page.getByTestId("log-detail");
  const policy = () => call("chaos_get_policy");
  const setPolicy = async (change) => {
    const next = await policy();
    change(next);
    await call("chaos_set_policy", { policy: next });
  };
  const confirmDialog = () => page.getByTestId("confirm-dialog");
  const openCallLog = async () => {
    await page.locator("body").press("Alt+7");
    await page.getByTestId("mock-server-page").waitFor();
    await page.getByTestId("mock-tab-log").click();
    await page.getByTestId("call-log-tab").waitFor();
  };
  const openLab = async () => {
    await page.locator("body").press("Alt+0");
    await page.getByTestId("chaos-lab").waitFor();
  };

  return [
    [
      "chaos lab: a call shows in the call log with its status and, selected, its request headers and body",
      async () => {
        server = await startHeadless();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        const routes = [
          route("GET", "/health", 200, '{"ok":true}'),
          route("POST", "/cards", 201, '{"saved":true}', 'state.set("lastCard", req.json);'),
        ];
        const made = await call("mock_create_server", { draft: { name: "Cards API", port: null, delay_ms: 0, source: { kind: "blank", routes }, start: true } });
        base = made.server.base_url;
        await openCallLog();
        await page.getByTestId("call-log-empty").getByText(`No calls yet. Send a request to ${base} and it shows up here right away.`).waitFor();

        const sent = Date.now();
        assertEqual(curlStatus(["-X", "POST", "-H", "Content-Type: application/json", "-H", "X-Trace: <b>e2e-7</b>", "--data", '{"number":"4242","note":"<img src=x>"}', `${base}/cards`]), 201, "POST /cards");
        await rowWithPath("/cards").waitFor();
        console.log(`     the call showed ${Date.now() - sent} ms after curl returned`);
        assertEqual(await rowWithPath("/cards").getByTestId("log-status-pill").innerText(), "201", "the status pill");
        assertEqual(await rowWithPath("/cards").getByTestId("log-status-pill").getAttribute("data-colour"), "lime", "2xx is lime");
        await rowWithPath("/cards").click();
        await detail().waitFor();
        const headers = await page.getByTestId("log-detail-request-headers").innerText();
        assert(headers.includes("X-Trace") || headers.includes("x-trace"), `the request headers: ${headers}`);
        assert(headers.includes("<b>e2e-7</b>"), `the header's value as text: ${headers}`);
        assertEqual(await page.getByTestId("log-detail-request-body").locator("pre").innerText(), '{"number":"4242","note":"<img src=x>"}', "the request body as text");
        assertEqual(await detail().locator("b, img").count(), 0, "no markup made from the call");
        assert((await page.getByTestId("log-detail-response-body").innerText()).includes('"saved"'), "the response body");
      },
    ],
    [
      "chaos lab: a call with no route says so, the filter keeps statuses and paths with 4, quick picks end on the last, Arrow Down steps",
      async () => {
        assertEqual(curlStatus([`${base}/nowhere`]), 404, "GET /nowhere");
        assertEqual(curlStatus([`${base}/health?x=4`]), 200, "GET /health?x=4");
        assertEqual(curlStatus([`${base}/health`]), 200, "GET /health");
        await rowWithPath("/health").waitFor();
        assertEqual(await rowWithPath("/nowhere").getByTestId("call-log-response").innerText(), "no route (404)", "the unmatched row");
        assertEqual(await rows().count(), 4, "every call listed");

        await page.getByTestId("call-log-filter").fill("4");
        await pollUntil(async () => (await rows().count()) === 2);
        assertEqual(await page.getByTestId("call-log-path").allInnerTexts(), ["/health?x=4", "/nowhere"], "status 4xx and paths with 4");
        await page.getByTestId("call-log-filter").fill("zzz");
        await page.getByTestId("call-log-empty").getByText("No call matches the filter.").waitFor();
        await page.getByTestId("call-log-filter").fill("");

        // Newest first: /health, /health?x=4, /nowhere, /cards.
        await rowWithPath("/nowhere").click();
        await rowWithPath("/health?x=4").click();
        await page.getByTestId("log-detail-url").getByText(`${base}/health?x=4`).waitFor();
        assert((await page.getByTestId("log-detail-url").innerText()).endsWith("/health?x=4"), "the later pick's detail");

        await page.getByTestId("call-log-list").focus();
        await page.keyboard.press("ArrowDown");
        await page.getByTestId("log-detail-url").getByText(`${base}/nowhere`).waitFor();
        assertEqual(await page.locator('[data-testid="call-log-row"][data-selected]').getByTestId("call-log-path").innerText(), "/nowhere", "the selection moved down");
        await page.keyboard.press("ArrowDown");
        await page.keyboard.press("ArrowDown");
        await page.getByTestId("log-detail-url").getByText(`${base}/cards`).waitFor();
        assertEqual(await page.locator('[data-testid="call-log-row"][data-selected]').getByTestId("call-log-path").innerText(), "/cards", "held at the last row");
      },
    ],
    [
      "chaos lab: shared state shows what a route script sets, saves text as a string, previews six lines, and Clear all asks first",
      async () => {
        await call("mock_state_clear");
        await page.getByTestId("mock-tab-state").click();
        await page.getByTestId("state-empty").getByText("Nothing stored yet.", { exact: false }).waitFor();
        assertEqual(curlStatus(["-X", "POST", "-H", "Content-Type: application/json", "--data", '{"id":7,"brand":"visa"}', `${base}/cards`]), 201, "POST /cards");
        const lastCard = page.getByTestId("state-row").filter({ has: page.getByTestId("state-row-key").getByText("lastCard", { exact: true }) });
        await lastCard.waitFor();
        assert((await lastCard.getByTestId("state-row-value").innerText()).includes('"visa"'), "the script's value");

        await page.getByTestId("state-add").click();
        await page.getByTestId("state-key").fill("k");
        const editor = page.getByTestId("state-value").locator(".cm-content");
        await editor.click();
        await page.keyboard.press("Control+a");
        await page.keyboard.type("hello");
        await page.getByTestId("state-not-json").getByText("Not valid JSON: it will be saved as text.").waitFor();
        await page.getByTestId("state-save").click();
        await page.getByTestId("state-panel").waitFor({ state: "detached" });
        const k = page.getByTestId("state-row").filter({ has: page.getByTestId("state-row-key").getByText("k", { exact: true }) });
        assertEqual(await k.getByTestId("state-row-value").innerText(), '"hello"', "text kept as a string");

        await call("mock_state_set", { key: "ten", value: JSON.stringify([1, 2, 3, 4, 5, 6, 7, 8]) });
        const ten = page.getByTestId("state-row").filter({ has: page.getByTestId("state-row-key").getByText("ten", { exact: true }) });
        await ten.waitFor();
        const preview = (await ten.getByTestId("state-row-value").innerText()).split("\n");
        assertEqual(preview.length, 7, `six lines and the mark: ${preview.join("|")}`);
        assertEqual(preview.at(-1), "…", "the mark of more lines");

        await page.getByTestId("state-clear").click();
        await confirmDialog().waitFor();
        assert((await confirmDialog().innerText()).includes("Delete all 3 keys? Every mock server shares this state."), "the question");
        await confirmDialog().getByRole("button", { name: "Clear", exact: true }).click();
        await page.getByTestId("state-empty").getByText("Nothing stored yet.", { exact: false }).waitFor();
        assertEqual((await call("mock_state_list")).length, 0, "the engine holds nothing");
      },
    ],
    [
      "chaos lab: Start chaos with every fault at 0% stays off, opens the Lab and pulses step 2, or step 1 with no target; the sidebar switch snaps back",
      async () => {
        await setPolicy((p) => {
          p.enabled = false;
          p.targets = { mock: true, proxy: false, outbound: false };
          for (const fault of ["latency", "error", "drop", "corrupt"]) p[fault].probability = 0;
        });
        await page.locator("body").press("Alt+7");
        await page.getByTestId("mock-server-page").waitFor();
        await page.locator("body").press("Alt+0");
        await page.getByTestId("chaos-lab").waitFor();
        await page.getByTestId("chaos-readiness").getByText("Pick a scenario in step 2 first.").waitFor();
        const started = Date.now();
        await page.getByTestId("chaos-start").click();
        await page.locator('[data-testid="chaos-step-2"][data-nudged]').waitFor({ timeout: 2000 });
        assertEqual((await policy()).enabled, false, "chaos left off");
        await page.locator('[data-testid="chaos-step-2"][data-nudged]').waitFor({ state: "detached", timeout: 6000 });
        const pulsed = Date.now() - started;
        assert(pulsed >= 2500, `the pulse lasted ${pulsed} ms`);

        await page.getByTestId("chaos-target-mock").click();
        await pollUntil(async () => !(await policy()).targets.mock);
        await page.getByTestId("chaos-start").click();
        await page.locator('[data-testid="chaos-step-1"][data-nudged]').waitFor({ timeout: 2000 });
        assertEqual(await page.locator('[data-testid="chaos-step-2"][data-nudged]').count(), 0, "only step 1 pulses");

        await page.getByTestId("chaos-switch-track").click();
        await nextFrames(page);
        assertEqual(await page.getByTestId("chaos-switch-track").getAttribute("data-checked"), null, "the switch is off again");
        assertEqual(await page.getByTestId("chaos-sidebar-label").innerText(), "Chaos is off", "the sidebar's label");
        assertEqual((await policy()).enabled, false, "still off in the engine");
        await page.getByTestId("chaos-target-mock").click();
        await pollUntil(async () => (await policy()).targets.mock);
      },
    ],
    [
      "chaos lab: Server outage keeps the targets and URL filter, a slider marks Custom, the last error status stays",
      async () => {
        await page.getByTestId("chaos-target-outbound").click();
        await page.getByTestId("chaos-url-filter").fill("/health, /cards");
        await page.getByTestId("chaos-url-filter").press("Tab");
        await pollUntil(async () => (await policy()).url_filter === "/health, /cards");
        const outage = page.getByTestId("chaos-preset").filter({ hasText: "Server outage" });
        await outage.click();
        await pollUntil(async () => (await policy()).preset === "outage-503");
        const held = await policy();
        assertEqual(held.targets, { mock: true, proxy: false, outbound: true }, "the targets kept");
        assertEqual(held.url_filter, "/health, /cards", "the URL filter kept");
        assertEqual(await outage.getAttribute("aria-pressed"), "true", "the outage card marked");
        await page.getByTestId("chaos-expectation").waitFor();

        await page.getByTestId("chaos-fine-tune").click();
        await page.getByTestId("fault-slider-latency").fill("40");
        await pollUntil(async () => (await page.getByTestId("chaos-preset-custom").getAttribute("aria-pressed")) === "true");
        assertEqual(await outage.getAttribute("aria-pressed"), "false", "the outage card no longer marked");
        await pollUntil(async () => (await policy()).preset === null && (await policy()).latency.probability === 40);

        await setPolicy((p) => (p.error = { probability: 100, statuses: [503] }));
        await page.getByTestId("error-status-503").waitFor();
        await page.getByTestId("error-status-503").click();
        await nextFrames(page);
        assertEqual(await page.getByTestId("error-status-503").getAttribute("aria-pressed"), "true", "503 still chosen");
        assertEqual((await policy()).error.statuses, [503], "the engine keeps 503");
      },
    ],
    [
      "chaos lab: choosing Custom marks it at once, over a preset and with every fault at 0%",
      async () => {
        const custom = page.getByTestId("chaos-preset-custom");
        const outage = page.getByTestId("chaos-preset").filter({ hasText: "Server outage" });
        await outage.click();
        await pollUntil(async () => (await policy()).preset === "outage-503");
        const faults = (await policy()).error;
        await custom.click();
        await nextFrames(page);
        assertEqual(await custom.getAttribute("aria-pressed"), "true", "Custom marked on the click");
        assertEqual(await outage.getAttribute("aria-pressed"), "false", "the outage card no longer marked");
        await pollUntil(async () => (await policy()).preset === null);
        assertEqual((await policy()).error, faults, "the preset's faults kept, now set by hand");
        await page.getByTestId("chaos-clear-faults").click();
        await pollUntil(async () => (await policy()).error.probability === 0);
        assertEqual(await custom.getAttribute("aria-pressed"), "false", "nothing marked once every fault is at 0%");
        await custom.click();
        await nextFrames(page);
        assertEqual(await custom.getAttribute("aria-pressed"), "true", "Custom marked with every fault at 0%");
        await outage.click();
        await pollUntil(async () => (await policy()).preset === "outage-503");
        assertEqual(await custom.getAttribute("aria-pressed"), "false", "a preset takes the mark back");
      },
    ],
    [
      "chaos lab: twenty test requests under a 503 outage are red 503 squares, under dropped connections ✕ squares",
      async () => {
        await setPolicy((p) => {
          p.targets = { mock: true, proxy: false, outbound: false };
          p.url_filter = "";
          p.latency.probability = 0;
          p.drop.probability = 0;
          p.corrupt.probability = 0;
          p.error = { probability: 100, statuses: [503] };
        });
        await page.getByTestId("chaos-start").click();
        await page.getByTestId("chaos-stop").waitFor();
        assertEqual((await policy()).enabled, true, "chaos on");
        assert((await page.getByTestId("chaos-status-line").innerText()).startsWith("Breaking mock servers: 100% fail with 503"), "the status line");
        await page.getByTestId("probe-path").fill("/health");
        await page.getByTestId("probe-send").click();
        await page.getByTestId("probe-result").waitFor();
        const hits = page.getByTestId("probe-hit");
        assertEqual(await hits.count(), 20, "twenty squares");
        assertEqual([...new Set(await hits.allInnerTexts())], ["503"], "every square 503");
        assertEqual([...new Set(await hits.evaluateAll((all) => all.map((h) => h.dataset.category)))], ["error"], "every square an error");
        const red = await hits.first().evaluate((el) => getComputedStyle(el).backgroundColor);
        assert(/rgb\((2[0-9]{2}), ([0-9]{1,2}|1[0-2][0-9]), ([0-9]{1,2}|1[0-2][0-9])\)/.test(red), `the square is red: ${red}`);
        assert((await page.getByTestId("probe-legend").innerText()).includes("20 error"), "the legend");

        await setPolicy((p) => {
          p.error.probability = 0;
          p.drop = { probability: 100, mode: "reset", hang_ms: 30000 };
        });
        await page.getByTestId("probe-send").click();
        await pollUntil(async () => (await page.getByTestId("probe-hit").first().innerText()) === "✕");
        assertEqual(await hits.count(), 20, "twenty squares again");
        assertEqual([...new Set(await hits.allInnerTexts())], ["✕"], "every square ✕");
        assert((await page.getByTestId("probe-legend").innerText()).includes("20 dropped / hung"), "the legend of drops");
        await page.getByTestId("chaos-log-row").first().waitFor();
      },
    ],
    [
      "chaos lab: a dropped call shows Reset and no response in the call log",
      async () => {
        await openCallLog();
        assertEqual(curlStatus([`${base}/health?dropped=1`]), null, "the connection was dropped");
        const dropped = rowWithPath("/health?dropped=1");
        await dropped.waitFor();
        assertEqual(await dropped.getByTestId("log-status-pill").innerText(), "Reset", "the status column");
        assertEqual(await dropped.getByTestId("chaos-action-pill").first().innerText(), "connection reset", "the chaos pill");
        await dropped.click();
        await page.getByTestId("log-detail-response-headers").getByText("No response: the connection was dropped.").waitFor();
        assertEqual(await page.getByTestId("log-detail-response-body").count(), 0, "no response body block");
      },
    ],
    [
      "chaos lab: chaos rows raise the Lab's badge elsewhere, 150 show 99+, opening the Lab clears it",
      async () => {
        const badge = page.getByTestId("section-badge-chaos");
        // The dropped call of the call log (and late rows of the test run) already count; the Lab clears them.
        await badge.waitFor();
        await openLab();
        await badge.waitFor({ state: "detached" });
        await page.locator("body").press("Alt+7");
        await page.getByTestId("mock-server-page").waitFor();
        assertEqual(curlStatus([`${base}/health`]), null, "dropped");
        await badge.getByText("1", { exact: true }).waitFor();
        const answered = await Promise.all(Array.from({ length: 150 }, () => fetch(`${base}/health`).then(() => true, () => false)));
        assertEqual(answered.filter(Boolean).length, 0, "every connection dropped");
        await badge.getByText("99+", { exact: true }).waitFor();
        await openLab();
        await badge.waitFor({ state: "detached" });
        await setPolicy((p) => (p.enabled = false));
      },
    ],
    [
      "chaos lab: close the browser and the server",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
