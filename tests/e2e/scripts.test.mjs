// The Scripts section, the Test Results and the Console sub-tabs, in Chromium against
// `corvanite --serve` and its built-in test server: snippets and completion in the
// script editor, and what the scripts of a send report (tests, console lines, phase
// errors, variables), drawn as virtual lists.

import { assert, assertEqual, callInPage, openEnginePage, waitForEngine } from "./harness.mjs";

const TIMEOUT_TEXT = "Script timed out after 5000 ms. Time spent waiting for pm.sendRequest responses does not count.";

export function scriptTests() {
  let server;
  let browser;
  let page;
  const editor = () => page.getByTestId("script-editor");
  const lines = () => editor().locator(".cm-line").allTextContents();
  const tab = (id) => page.getByTestId(`response-tab-${id}`);
  const waitIdle = () => page.getByTestId("send-button").waitFor();
  const fastOk = () => `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`;

  /** Opens the given script of the active tab and replaces its text. */
  const setScript = async (kind, text) => {
    await page.getByTestId("section-scripts").click();
    await page.getByTestId(`script-tab-${kind}`).click();
    await editor().locator(".cm-content").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Delete");
    if (text) await page.keyboard.insertText(text);
  };
  /** A new tab for `url` with the given scripts, sent; resolves once the send ended. */
  const sendWith = async ({ pre = "", test = "", url = fastOk() }) => {
    await page.getByRole("button", { name: "New Request (Ctrl+T)" }).click();
    await page.getByTestId("request-url").click();
    await page.keyboard.insertText(url);
    if (pre) await setScript("pre", pre);
    if (test) await setScript("test", test);
    await page.getByTestId("send-button").click();
    await page.getByTestId("sending-state").waitFor({ state: "detached", timeout: 30000 }).catch(() => {});
    await waitIdle();
  };
  const colourOf = (locator) => locator.evaluate((el) => getComputedStyle(el).color);
  const themeColour = (name) =>
    page.evaluate((n) => {
      const probe = document.createElement("span");
      probe.style.color = `var(${n})`;
      document.body.append(probe);
      const colour = getComputedStyle(probe).color;
      probe.remove();
      return colour;
    }, name);

  return [
    [
      "scripts: start the server and the browser",
      async () => {
        ({ server, browser, page } = await openEnginePage());
      },
    ],
    [
      "scripts: a snippet clicked mid-line lands on a new line after it; on a blank line, in place",
      async () => {
        await page.getByRole("button", { name: "New Request (Ctrl+T)" }).click();
        await setScript("test", "const a = 1;");
        await page.keyboard.press("Home");
        for (let i = 0; i < 5; i++) await page.keyboard.press("ArrowRight");
        await page.getByTestId("script-snippet").filter({ hasText: "Status code is 200" }).click();
        assertEqual(await lines(), ["const a = 1;", 'pm.test("Status code is 200", () => {', "  pm.response.to.have.status(200);", "});"], "after the mid-line insert");
        // The caret stayed after the block: a line break makes a blank line there.
        await page.keyboard.press("Enter");
        await page.getByTestId("script-snippet").filter({ hasText: "Response is valid JSON" }).click();
        const after = await lines();
        assertEqual(after.length, 5, `lines after the blank-line insert: ${JSON.stringify(after)}`);
        assertEqual(after[4].trim(), 'pm.test("Response is JSON", () => pm.response.to.be.json);', "the snippet took the blank line");
        assertEqual(
          await page.getByTestId("script-snippet").filter({ hasText: "Status code is 200" }).getAttribute("title"),
          'pm.test("Status code is 200", () => {\n  pm.response.to.have.status(200);\n});',
          "a snippet's title is its text",
        );
        assertEqual(await page.getByTestId("script-snippets").locator('[data-testid="script-snippet"]').count(), 9, "test snippets");
        await page.getByTestId("script-tab-pre").click();
        assertEqual(await page.getByTestId("script-snippets").locator('[data-testid="script-snippet"]').count(), 10, "pre-request snippets");
        assertEqual(await editor().locator(".cm-content").getAttribute("aria-label"), "Pre-request script", "the editor's label");
      },
    ],
    [
      "scripts: white space only shows no dot on the sub-tab nor on the Scripts section",
      async () => {
        const sectionDot = () => page.getByTestId("section-scripts").locator("span.rounded-full").count();
        await page.getByTestId("script-dot-test").waitFor();
        assertEqual(await sectionDot(), 1, "the section's dot with a test script");
        await setScript("test", "  \n\n\t  \n");
        await page.getByTestId("script-dot-test").waitFor({ state: "detached" });
        assertEqual(await page.getByTestId("script-dot-pre").count(), 0, "no pre-request dot");
        assertEqual(await sectionDot(), 0, "the section's dot with blank scripts");
      },
    ],
    [
      "scripts: completion offers the status words after pm.response.to.be. and the assertion words after expect(…)",
      async () => {
        const offered = async () => {
          await page.locator(".cm-tooltip-autocomplete li").first().waitFor();
          return page.locator(".cm-tooltip-autocomplete li .cm-completionLabel").allTextContents();
        };
        await setScript("test", "");
        await page.keyboard.type("pm.response.to.be.");
        const words = await offered();
        for (const w of ["ok", "success", "json", "clientError", "serverError", "notFound", "unauthorized", "forbidden", "badRequest"]) {
          assert(words.includes(w), `"${w}" offered: ${JSON.stringify(words)}`);
        }
        await page.keyboard.press("Escape");
        await setScript("test", "pm.expect(1).to");
        await page.keyboard.type(".");
        const chain = await offered();
        assert(chain.includes("equal") && chain.includes("below") && !chain.includes("environment"), `after expect: ${JSON.stringify(chain)}`);
        await page.keyboard.press("Escape");
        await setScript("test", "");
      },
    ],
    [
      "scripts: no scripts give No tests ran and Console is empty",
      async () => {
        await sendWith({});
        await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
        assertEqual(await tab("tests").innerText(), "Test Results", "the label without tests");
        assertEqual(await tab("console").innerText(), "Console", "the label without console lines");
        assertEqual(await page.getByTestId("tests-pill").count(), 0, "no tests pill");
        await tab("tests").click();
        await page.getByTestId("script-tests-empty").getByText("No tests ran").waitFor();
        await tab("console").click();
        await page.getByTestId("script-console-empty").getByText("Console is empty").waitFor();
      },
    ],
    [
      "scripts: the Status code is 200 snippet and Send give Test Results (1/1) and a green pill that selects the tab",
      async () => {
        await page.getByRole("button", { name: "New Request (Ctrl+T)" }).click();
        await page.getByTestId("request-url").click();
        await page.keyboard.insertText(fastOk());
        await setScript("test", "");
        await page.getByTestId("script-snippet").filter({ hasText: "Status code is 200" }).click();
        await page.getByTestId("send-button").click();
        await waitIdle();
        await page.getByTestId("status-pill").waitFor();
        assertEqual(await tab("tests").innerText(), "Test Results (1/1)", "the label");
        const pill = page.getByTestId("tests-pill");
        assertEqual(await pill.innerText(), "Tests 1/1", "the pill");
        assertEqual(await pill.getAttribute("data-colour"), "lime", "the pill's colour");
        await tab("body").click();
        await page.getByTestId("tests-pill-button").click();
        assertEqual(await tab("tests").getAttribute("aria-selected"), "true", "the pill selects Test Results");
        const row = page.getByTestId("script-test-row");
        assertEqual(await row.count(), 1, "test rows");
        assertEqual(await row.getByTestId("script-test-badge").innerText(), "PASS", "the badge");
        assertEqual(await row.getByTestId("script-test-name").innerText(), "Status code is 200", "the name");
      },
    ],
    [
      "scripts: passed, failed, skipped and passed give 2/3, the filter counts, a red pill and the failure in red",
      async () => {
        await sendWith({
          test: [
            'pm.test("first", () => pm.expect(1).to.equal(1));',
            'pm.test("second", () => pm.expect(500).to.equal(200));',
            'pm.test.skip("third");',
            'pm.test("fourth", () => {});',
          ].join("\n"),
        });
        assertEqual(await tab("tests").innerText(), "Test Results (2/3)", "the label");
        const pill = page.getByTestId("tests-pill");
        assertEqual([await pill.innerText(), await pill.getAttribute("data-colour")], ["Tests 2/3", "rose"], "the pill");
        await pill.click();
        assertEqual(await page.getByTestId("script-tests-summary").innerText(), "2/3 passed", "the summary");
        const counts = {};
        for (const f of ["all", "passed", "failed", "skipped"]) counts[f] = await page.getByTestId(`script-filter-${f}`).innerText();
        assertEqual(counts, { all: "All (4)", passed: "Passed (2)", failed: "Failed (1)", skipped: "Skipped (1)" }, "the filters");
        const badges = await page.getByTestId("script-test-badge").allInnerTexts();
        assertEqual(badges, ["PASS", "FAIL", "SKIP", "PASS"], "the badges");
        const error = page.getByTestId("script-test-error");
        assertEqual(await error.count(), 1, "one failure text");
        assert((await error.innerText()).includes("500"), `failure text: ${await error.innerText()}`);
        assertEqual(await colourOf(error), await themeColour("--text-error"), "the failure text is red");
        await page.getByTestId("script-filter-failed").click();
        assertEqual(await page.getByTestId("script-test-name").allInnerTexts(), ["second"], "failed only");
        await page.getByTestId("script-filter-skipped").click();
        assertEqual(await page.getByTestId("script-test-name").allInnerTexts(), ["third"], "skipped only");
        await page.getByTestId("script-filter-all").click();
      },
    ],
    [
      "scripts: the five console levels give five rows in their colours, a two-line message on two lines",
      async () => {
        await sendWith({
          test: ['console.log("plain line");', 'console.info("for your information");', 'console.warn("careful");', 'console.error("<b>broken</b>");', 'console.debug("line one\\nline two");'].join("\n"),
        });
        assertEqual(await tab("console").innerText(), "Console (5)", "the label");
        await tab("console").click();
        const rows = page.getByTestId("script-console-row");
        assertEqual(await rows.count(), 5, "rows");
        assertEqual(await rows.evaluateAll((els) => els.map((e) => e.dataset.level)), ["log", "info", "warn", "error", "debug"], "levels");
        const expected = ["--text-primary", "--badge-blue-text", "--badge-yellow-text", "--text-error", "--text-muted"];
        for (let i = 0; i < 5; i++) {
          assertEqual(await colourOf(rows.nth(i).getByTestId("script-console-message")), await themeColour(expected[i]), `row ${i}'s colour`);
        }
        // Markup in a message is text.
        assertEqual(await rows.nth(3).getByTestId("script-console-message").innerText(), "<b>broken</b>", "a message with markup");
        assertEqual(await rows.nth(3).locator("b").count(), 0, "no element made from a message");
        const twoLines = rows.nth(4).getByTestId("script-console-message");
        assertEqual(await twoLines.innerText(), "line one\nline two", "the two-line message");
        const box = await twoLines.boundingBox();
        const oneLine = await rows.nth(0).getByTestId("script-console-message").boundingBox();
        assert(box.height > oneLine.height * 1.6, `two lines are drawn: ${box.height} vs ${oneLine.height}`);
      },
    ],
    [
      "scripts: a test script that never ends gives the timed-out card while the response shows 200",
      async () => {
        await sendWith({ test: "for (;;) {}" });
        await page.getByTestId("status-pill").filter({ hasText: "200" }).waitFor();
        const pill = page.getByTestId("tests-pill");
        assertEqual([await pill.innerText(), await pill.getAttribute("data-colour")], ["Script error", "rose"], "the pill");
        await tab("tests").click();
        const card = page.getByTestId("script-phase-error");
        assertEqual(await card.getByTestId("script-phase-error-title").innerText(), "Post-response script timed out", "the card's title");
        assertEqual(await card.getByTestId("script-phase-error-text").innerText(), TIMEOUT_TEXT, "the card's text");
        await tab("console").click();
        assertEqual(await page.getByTestId("script-phase-error").count(), 1, "the console repeats the card");
      },
    ],
    [
      "scripts: a pre-request throw on line 2 stops the request with its line and message",
      async () => {
        await sendWith({ pre: 'const a = 1;\nthrow new Error("boom");' });
        const card = page.getByTestId("error-card");
        await card.waitFor();
        assertEqual(await card.getByTestId("error-badge").innerText(), "Script", "the badge");
        assertEqual(await card.getByTestId("error-title").innerText(), "Pre-request Script Stopped the Request", "the title");
        const message = await card.getByTestId("error-message").innerText();
        assert(message.startsWith("Pre-request script failed at line 2: Error: boom"), `the message: ${message}`);
      },
    ],
    [
      "scripts: pm.environment.set saves the active environment and the environment view shows the value",
      async () => {
        const made = await callInPage(page, "upsert_environment", {
          envId: null,
          name: "Script Env",
          isActive: true,
          variables: [{ id: "v1", key: "token", value: "before", storage_value: "", is_secret: false, enabled: true, description: "" }],
          color: null,
        });
        assertEqual(made.status, "ok", `upsert_environment: ${JSON.stringify(made.error)}`);
        await page.reload();
        await waitForEngine(page);
        await sendWith({ test: 'pm.environment.set("token", "x");' });
        await tab("tests").click();
        const toggle = page.getByTestId("script-variables-toggle");
        assertEqual((await toggle.innerText()).replace(/\s+/g, " ").trim(), "Variables changed by scripts (1) · the active environment was saved", "the section's head");
        await toggle.click();
        const row = page.getByTestId("script-variable-row");
        assertEqual((await row.innerText()).replace(/\s+/g, " ").trim(), "environment token = x Post-response", "the change");
        await page.getByRole("button", { name: "Inspect / Edit Active Environment Variables" }).click();
        const variable = page.getByTestId("environment-editor").getByTestId("variable-row").first();
        await page.waitForFunction(
          () => document.querySelector('[data-testid="environment-editor"] [data-testid="variable-row"] [data-cell="value"]')?.value === "x",
          null,
        );
        assertEqual(await variable.locator('[data-cell="value"]').inputValue(), "x", "the environment's value");
        await page.getByRole("tab", { name: "Collections (Alt+1)" }).click();
      },
    ],
    [
      "scripts: 300 tests and 1,000 console lines keep only the visible rows in the page",
      async () => {
        await sendWith({
          test: 'for (let i = 0; i < 300; i++) pm.test("test " + i, () => {});\nfor (let i = 0; i < 1000; i++) console.log("line " + i);',
        });
        assertEqual(await tab("tests").innerText(), "Test Results (300/300)", "the tests label");
        assertEqual(await tab("console").innerText(), "Console (1000)", "the console label");
        const check = async (list, rowId, last) => {
          const drawn = await page.getByTestId(rowId).count();
          assert(drawn > 5 && drawn < 80, `${rowId}: ${drawn} rows in the page`);
          await page.getByTestId(list).evaluate((el) => (el.scrollTop = el.scrollHeight));
          await page.getByTestId(rowId).filter({ hasText: last }).waitFor();
          assert((await page.getByTestId(rowId).count()) < 80, `${rowId}: rows after scrolling`);
        };
        await tab("tests").click();
        await check("script-test-list", "script-test-row", "test 299");
        await tab("console").click();
        await check("script-console-list", "script-console-row", "line 999");
      },
    ],
    [
      "scripts: stop",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
  ];
}
