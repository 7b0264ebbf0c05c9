// The response diff in Chromium against `corvanite --serve` and two python3 peers on
// loopback whose JSON differs in a timestamp, a trace header and one field: the compare
// pickers and their entry points, the dialog's tabs, ignoring with one click (one
// recompute for a burst of changes), Swap, history pairs, Run & Diff with its
// cancellation, the evicted-execution hint, XML and CRLF bodies.

import {
  answers,
  asked,
  assert,
  assertEqual,
  callInPage,
  countAnswers,
  launchBrowser,
  pollUntil,
  startHeadless,
  waitForAllAnswered,
  waitForAnswer,
  waitForEngine,
} from "./harness.mjs";
import { startDiffPeer } from "./peers.mjs";

/** Wraps the page's bridge so that the test sees every command name and the last diff
 *  report the engine answered. */
export async function watchCommands(page) {
  await page.evaluate(() => {
    const bridge = window.__CORVANITE_BRIDGE__;
    const invoke = bridge.invoke.bind(bridge);
    window.__calls = [];
    window.__sendsDone = 0;
    bridge.invoke = async (cmd, args) => {
      window.__calls.push(cmd);
      const reply = await invoke(cmd, args).finally(() => {
        if (cmd === "execute_http_request") window.__sendsDone += 1;
      });
      if (/_diff$/.test(cmd) && cmd !== "cancel_environment_diff") window.__lastReport = reply;
      return reply;
    };
  });
}

/** Points the seeded Staging and Production environments at the two peers. */
export async function aimEnvironments(page, stagingPort, productionPort) {
  const variable = (id, port) => ({
    id,
    key: "API_BASE_URL",
    value: `http://127.0.0.1:${port}`,
    storage_value: "",
    is_secret: false,
    enabled: true,
    description: "",
  });
  for (const [envId, name, id, port, color] of [
    ["env-staging", "Staging EU-West", "var-stg-1", stagingPort, "#d97706"],
    ["env-prod", "Production", "var-prod-1", productionPort, "#dc2626"],
  ]) {
    const saved = await callInPage(page, "upsert_environment", { envId, name, isActive: false, variables: [variable(id, port)], color });
    assertEqual(saved.status, "ok", `upsert_environment ${name}: ${JSON.stringify(saved.error)}`);
  }
}

export function responseDiffTests() {
  let server;
  let browser;
  let page;
  let alpha;
  let beta;
  const peerState = async (peer) => (await fetch(`http://127.0.0.1:${peer.port}/__state`)).json();
  /** Polls both peers' state (at most 10 s) until `check(alpha, beta)` holds. */
  const untilPeers = async (check, what) => {
    const deadline = Date.now() + 10000;
    for (;;) {
      const states = [await peerState(alpha), await peerState(beta)];
      if (check(...states)) return;
      assert(Date.now() < deadline, `${what}: ${JSON.stringify(states)}`);
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  const dialog = () => page.getByTestId("response-diff-dialog");
  const picker = () => page.getByTestId("compare-responses-dialog");
  const calls = () => page.evaluate(() => window.__calls.slice());
  const lastReport = () => page.evaluate(() => window.__lastReport);
  const historyRows = () => page.evaluate(() => document.querySelectorAll('[data-testid="history-entry"]').length);

  /** A new tab named `name` that sends `url` and waits for its 200. */
  const sendInNewTab = async (name, url) => {
    await page.getByRole("button", { name: "New Request (Ctrl+T)" }).click();
    await page.getByRole("textbox", { name: "Request Name" }).fill(name);
    await page.getByTestId("request-url").click();
    await page.keyboard.insertText(url);
    await page.keyboard.press("Control+Enter");
    await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
  };
  /** Chooses, in one of the picker's selects, the open tab's response named `name`. */
  const pickTab = async (label, name) => {
    const select = picker().getByRole("combobox", { name: label });
    const value = await select.evaluate(
      (el, name) => [...el.querySelectorAll('optgroup[label="Open tabs (latest response)"] option')].find((o) => o.textContent.startsWith(`${name} · `))?.value,
      name,
    );
    assert(value, `no option for the tab ${name}`);
    await select.selectOption(value);
  };
  /** From the active tab's status line: compare the responses of tabs `a` and `b`. */
  const compareTabs = async (a, b) => {
    await page.getByTitle("Compare this response with another tab's response or a History entry").click();
    await picker().waitFor();
    await pickTab("A (left)", a);
    await pickTab("B (right)", b);
    await picker().getByRole("button", { name: "Compare", exact: true }).click();
    await picker().waitFor({ state: "detached" });
  };
  const waitForReport = () => dialog().getByTestId("diff-summary").waitFor();
  const closeDialog = async () => {
    await dialog().getByRole("button", { name: "Close" }).first().click();
    await dialog().waitFor({ state: "detached" });
  };

  return [
    [
      "response diff: start the server, the two peers and the browser",
      async () => {
        server = await startHeadless();
        alpha = await startDiffPeer("alpha");
        beta = await startDiffPeer("beta");
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.clock.install();
        await page.goto(server.url);
        await waitForEngine(page);
        await aimEnvironments(page, alpha.port, beta.port);
        await page.reload();
        await waitForEngine(page);
        await watchCommands(page);
      },
    ],
    [
      "response diff: two tabs compared from the status line show 200 = 200, the body pill and the per-request suggestions",
      async () => {
        await sendInNewTab("json A", `http://127.0.0.1:${alpha.port}/data`);
        await sendInNewTab("json B", `http://127.0.0.1:${beta.port}/data`);
        await compareTabs("json A", "json B");
        await waitForReport();
        assertEqual(await dialog().getByTestId("diff-status-pill").innerText(), "200 = 200", "the status pill");
        const body = await dialog().getByTestId("diff-body-pill").innerText();
        assert(/^\+0 −0 ~2 fields$/.test(body), `the body pill: ${body}`);
        const suggestions = dialog().getByTestId("diff-suggestions");
        await suggestions.getByRole("button", { name: "$.timestamp" }).waitFor();
        // The engine may show the name as either side spelled it; Date joins in when the
        // two answers fall in different seconds.
        const headers = (await suggestions.getByTitle("Ignore this header").allInnerTexts()).map((t) => t.toLowerCase());
        assert(headers.includes("x-trace-id header"), `the header suggestions: ${headers}`);
        await dialog().getByTestId("diff-text-editor").locator(".cm-changedText").first().waitFor();
        assertEqual(await dialog().getByTestId("diff-side-A").getByTestId("diff-side-label").innerText(), "json A", "A's label");
      },
    ],
    [
      "response diff: a suggestion recomputes at once; three quick option changes send one compute",
      async () => {
        await dialog().getByTestId("diff-suggestions").getByRole("button", { name: "$.timestamp" }).click();
        await dialog().getByTestId("diff-tab-fields").filter({ hasText: "Field changes (1)" }).waitFor();
        assertEqual(await dialog().getByTestId("ignore-paths").getByTestId("ignore-chip").innerText(), "$.timestamp", "the new chip");
        const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("corvanite.diff.options.v1")));
        assertEqual(stored.ignore_paths, ["$.timestamp"], "the stored paths");

        const before = (await calls()).filter((c) => c === "compute_response_diff").length;
        await countAnswers(page);
        const computed = await answers(page, "compute_response_diff");
        await page.clock.pauseAt(new Date((await page.evaluate(() => Date.now())) + 1000));
        const sortKeys = dialog().getByRole("checkbox", { name: "Sort keys" });
        for (let i = 0; i < 3; i += 1) {
          await sortKeys.click();
          await page.clock.runFor(40);
        }
        assertEqual((await calls()).filter((c) => c === "compute_response_diff").length, before, "nothing sent within the pause");
        await page.clock.runFor(200);
        await page.clock.resume();
        await page.waitForFunction((n) => window.__calls.filter((c) => c === "compute_response_diff").length > n, before);
        // The pause's timers have all run; a second compute would start from the first's answer.
        await waitForAnswer(page, "compute_response_diff", computed, 10000);
        assertEqual((await calls()).filter((c) => c === "compute_response_diff").length, before + 1, "one compute for three changes");
        // Back on: the counts were already these, so the recompute's answer is what shows it was made.
        const recomputes = await asked(page, "compute_response_diff");
        await sortKeys.click();
        await waitForAllAnswered(page, "compute_response_diff", recomputes);
        await dialog().getByTestId("diff-tab-fields").filter({ hasText: "Field changes (1)" }).waitFor();
      },
    ],
    [
      "response diff: Field changes, Headers with Show unchanged, and Status & Timing",
      async () => {
        await dialog().getByTestId("diff-tab-fields").click();
        const row = dialog().getByTestId("diff-field-row").filter({ has: page.getByTestId("diff-field-path").getByText("$.name", { exact: true }) });
        await row.waitFor();
        assert((await row.innerText()).includes('"alpha"') && (await row.innerText()).includes('"beta"'), `the row: ${await row.innerText()}`);
        await row.hover();
        assertEqual(await row.getByRole("button", { name: "Ignore" }).getAttribute("title"), "Ignore $.name", "the row's button");
        const counts = await dialog().getByTestId("diff-field-counts").innerText();
        assert(/^0 added · 0 removed · 1 modified · \d+ ignored$/.test(counts), `the counts: ${counts}`);

        await dialog().getByTestId("diff-tab-headers").click();
        const rows = () => dialog().getByTestId("diff-header-row").count();
        await dialog().getByTestId("diff-header-row").filter({ hasText: "X-Trace-Id" }).waitFor();
        const changed = await rows();
        await dialog().getByRole("checkbox", { name: "Show unchanged" }).check();
        await dialog().getByTestId("diff-header-row").filter({ hasText: "Content-Type" }).waitFor();
        assert((await rows()) > changed, `Show unchanged adds rows (${changed} → ${await rows()})`);

        await dialog().getByTestId("diff-tab-status").click();
        const status = dialog().getByTestId("diff-status");
        await status.getByTestId("diff-timing-row").filter({ hasText: "Total" }).waitFor();
        assertEqual(await status.getByTestId("diff-timing-note").count(), 0, "two executions keep their timing");
        const url = status.getByTestId("diff-fact-row").filter({ hasText: "URL" });
        assertEqual(await url.getAttribute("data-differs"), "", "the URLs differ and are highlighted");
        await dialog().getByTestId("diff-tab-body").click();
      },
    ],
    [
      "response diff: Swap exchanges A and B",
      async () => {
        const label = (side) => dialog().getByTestId(`diff-side-${side}`).getByTestId("diff-side-label");
        await dialog().getByRole("button", { name: "Swap" }).click();
        await label("A").filter({ hasText: "json B" }).waitFor();
        assertEqual(await label("B").innerText(), "json A", "B after the swap");
        await closeDialog();
      },
    ],
    [
      "response diff: the picker never preselects a response against itself; sent twice, the latest against the one before",
      async () => {
        const url = `http://127.0.0.1:${alpha.port}/data?picker=defaults`;
        /** The id of the newest history entry of `url`, once the engine lists one that `except` is not. */
        const newestEntry = async (except) => {
          let id;
          const listed = await pollUntil(async () => {
            const found = await callInPage(page, "search_history", { query: "", limit: 50 });
            id = found.data?.entries.find((e) => e.url === url)?.id;
            return id !== undefined && id !== except;
          });
          assert(listed, `a new history entry of ${url}`);
          return id;
        };
        const chosen = (label) => picker().getByRole("combobox", { name: label }).inputValue();
        /** Opens the picker from the status line; resolves once its history search has answered. */
        const openPicker = async () => {
          await countAnswers(page);
          const searched = await answers(page, "search_history");
          await page.getByTitle("Compare this response with another tab's response or a History entry").click();
          await picker().waitFor();
          await waitForAnswer(page, "search_history", searched, 10000);
        };
        const closePicker = async () => {
          await picker().getByRole("button", { name: "Cancel" }).click();
          await picker().waitFor({ state: "detached" });
        };

        try {
          await sendInNewTab("defaults", url);
          const first = await newestEntry(null);
          await openPicker();
          const [a, b] = [await chosen("A (left)"), await chosen("B (right)")];
          assert(a.startsWith("exec:"), `A is the tab's response: ${a}`);
          assert(b !== "" && b !== a && b !== `hist:${first}`, `B is another response than the one its own send recorded (hist:${first}): ${b}`);
          await closePicker();

          const sent = await answers(page, "execute_http_request");
          await page.getByTestId("request-url").click();
          await page.keyboard.press("Control+Enter");
          await waitForAnswer(page, "execute_http_request", sent, 20000);
          const second = await newestEntry(first);
          await openPicker();
          await page.waitForFunction(
            (want) => document.querySelector('[data-testid="compare-responses-dialog"] select[aria-label="B (right)"]')?.value === want,
            `hist:${first}`,
            { timeout: 10000 },
          ).catch(async () => assertEqual(await chosen("B (right)"), `hist:${first}`, "B is the send before"));
          const latest = await chosen("A (left)");
          assert(latest.startsWith("exec:") && latest !== a, `A is the tab's latest response: ${latest}`);
          assert((await chosen("B (right)")) !== `hist:${second}`, "not the latest send's own entry");
        } finally {
          // A picker left open would stand in front of the checks after this one.
          if (await picker().count()) await closePicker();
        }
      },
    ],
    [
      "response diff: Select for compare, then Compare with selected puts the first entry on the left",
      async () => {
        await page.getByRole("tab", { name: "History (Alt+2)" }).click();
        const entry = (port) => page.getByTestId("history-entry").filter({ hasText: `127.0.0.1:${port}/data` }).first();
        const menu = async (port) => {
          await entry(port).hover();
          await entry(port).getByRole("button", { name: "History entry actions" }).click();
          return page.getByRole("menu", { name: "History entry actions" });
        };
        await (await menu(beta.port)).getByRole("menuitem", { name: "Select for compare" }).click();
        await page.getByTestId("compare-banner").waitFor();
        await (await menu(alpha.port)).getByRole("menuitem", { name: "Compare with selected" }).click();
        await waitForReport();
        const left = await dialog().getByTestId("diff-side-A").getByTestId("diff-side-label").innerText();
        assert(left.startsWith(`GET 127.0.0.1:${beta.port}/data · 200 · `), `A is the first pick: ${left}`);
        await page.getByTestId("compare-banner").waitFor({ state: "detached" });
        await dialog().getByTestId("diff-tab-status").click();
        assertEqual(await dialog().getByTestId("diff-timing-note").innerText(), "History entries only record the total time.", "the note");
        await closeDialog();
      },
    ],
    [
      "response diff: Run & Diff sends to Staging and Production, and both runs appear in history",
      async () => {
        const rowsBefore = await historyRows();
        await page.getByRole("button", { name: "New Request (Ctrl+T)" }).click();
        await page.getByTestId("request-url").click();
        await page.keyboard.insertText("{{API_BASE_URL}}/data");
        await page.getByRole("button", { name: "More send options" }).click();
        await page.getByRole("menuitem", { name: "Compare Across Environments…" }).click();
        const envs = page.getByTestId("compare-environments-dialog");
        await envs.waitFor();
        const chosen = (label) => envs.getByRole("combobox", { name: label }).evaluate((el) => el.selectedOptions[0]?.textContent);
        assertEqual([await chosen("A (left)"), await chosen("B (right)")], ["Staging EU-West", "Production"], "the preselected pair");
        const hitsBefore = [(await peerState(alpha)).hits.length, (await peerState(beta)).hits.length];
        await envs.getByRole("button", { name: "Run & Diff" }).click();
        await waitForReport();
        assertEqual([(await peerState(alpha)).hits.length, (await peerState(beta)).hits.length], [hitsBefore[0] + 1, hitsBefore[1] + 1], "one send to each peer");
        assert((await dialog().getByTestId("diff-side-A").innerText()).includes("Staging EU-West"), "A is Staging");
        await page.waitForFunction((n) => document.querySelectorAll('[data-testid="history-entry"]').length === n + 2, rowsBefore);
        await closeDialog();
      },
    ],
    [
      "response diff: closing a running Run & Diff cancels both sends, and the peers see them closed",
      async () => {
        await page.getByTestId("request-url").click();
        await page.keyboard.press("Control+A");
        await page.keyboard.insertText("{{API_BASE_URL}}/hold");
        await page.getByRole("button", { name: "More send options" }).click();
        await page.getByRole("menuitem", { name: "Compare Across Environments…" }).click();
        await page.getByTestId("compare-environments-dialog").getByRole("button", { name: "Run & Diff" }).click();
        await dialog().getByTestId("diff-running").waitFor();
        await untilPeers((a, b) => a.holding === 1 && b.holding === 1, "both peers hold a request");
        await page.keyboard.press("Escape");
        await dialog().waitFor({ state: "detached" });
        await untilPeers((a, b) => a.closed === 1 && b.closed === 1, "both peers see their connection closed");
        assert((await calls()).includes("cancel_environment_diff"), "cancel_environment_diff was called");
      },
    ],
    [
      "response diff: an execution pushed out of memory shows the 16-responses hint",
      async () => {
        await sendInNewTab("filler", `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok?n=0`);
        for (let n = 1; n < 16; n += 1) {
          const done = await page.evaluate(() => window.__sendsDone);
          await page.getByTestId("request-url").click();
          await page.keyboard.press("Control+A");
          await page.keyboard.insertText(`http://127.0.0.1:${server.testServerPort}/__debug/fast-ok?n=${n}`);
          await page.keyboard.press("Control+Enter");
          await page.waitForFunction((done) => window.__sendsDone > done, done);
        }
        await compareTabs("json A", "filler");
        const card = dialog().getByTestId("diff-error");
        await card.waitFor();
        assert((await card.innerText()).includes("Could not compare the responses"), `the card: ${await card.innerText()}`);
        assertEqual(
          await card.getByTestId("diff-cache-hint").innerText(),
          "Only the 16 most recent responses stay in memory. Send the request again, or compare its History entry instead.",
          "the hint",
        );
        await closeDialog();
      },
    ],
    [
      "response diff: an XML pair has no Field changes tab",
      async () => {
        await sendInNewTab("xml A", `http://127.0.0.1:${alpha.port}/xml`);
        await sendInNewTab("xml B", `http://127.0.0.1:${beta.port}/xml`);
        await compareTabs("xml A", "xml B");
        await waitForReport();
        await dialog().getByTestId("diff-tab-headers").waitFor();
        assertEqual(await dialog().getByTestId("diff-tab-fields").count(), 0, "no Field changes tab");
        assertEqual((await lastReport()).body.mode, "xml", "the body mode");
        await closeDialog();
      },
    ],
    [
      "response diff: a CRLF body marks exactly the characters the engine names",
      async () => {
        await sendInNewTab("crlf A", `http://127.0.0.1:${alpha.port}/crlf`);
        await sendInNewTab("crlf B", `http://127.0.0.1:${beta.port}/crlf`);
        await compareTabs("crlf A", "crlf B");
        await waitForReport();
        const editor = dialog().getByTestId("diff-text-editor");
        await editor.locator(".cm-changedText").first().waitFor();
        const report = await lastReport();
        assertEqual(report.body.mode, "text", "the body mode");
        const texts = { a: "line one\r\nthe alpha line\r\nline three\r\n", b: "line one\r\nthe beta line\r\nline three\r\n" };
        const expected = { a: "", b: "" };
        for (let i = 0; i < report.body.ranges.length; i += 4) {
          const [fa, ta, fb, tb] = report.body.ranges.slice(i, i + 4);
          expected.a += texts.a.slice(fa, ta);
          expected.b += texts.b.slice(fb, tb);
        }
        assert(expected.a.length > 0 && expected.b.length > 0, `the engine's ranges: ${report.body.ranges}`);
        const marked = (side) => editor.locator(`.cm-merge-${side} .cm-changedText`).allInnerTexts();
        assertEqual((await marked("a")).join(""), expected.a, "the marked characters of A");
        assertEqual((await marked("b")).join(""), expected.b, "the marked characters of B");
        await closeDialog();
      },
    ],
    [
      "response diff: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        alpha?.stop();
        beta?.stop();
      },
    ],
  ];
}
