// Another program holding the database (a database browser's open write transaction):
// the page, a second page and a send go on, and a stop during the hold keeps what the
// engine acknowledged for its next start.
import { rmSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callInPage, holdDatabase, launchBrowser, pollUntil, startHeadless, tempDir, timed, waitForEngine } from "./harness.mjs";

const HITS = 30;

export function heldDatabaseTests() {
  const dataDir = tempDir("corvanite-e2e-held-");
  let server;
  let browser;
  let page;
  let hold;
  let base;

  return [
    [
      "held database: start the engine on a data folder that outlives it, with an inbox",
      async () => {
        server = await startHeadless({ dataDir });
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        const inbox = await callInPage(page, "webhook_create_inbox", { name: "Held", slug: "held", response: null });
        assertEqual(inbox.status, "ok", `the inbox: ${JSON.stringify(inbox.error)}`);
        await pollUntil(async () => (await callInPage(page, "webhook_status")).data?.running === true);
        base = (await callInPage(page, "webhook_status")).data.base_url;
      },
    ],
    [
      "held database: a send answers with the waiting warning, a second page opens and both pages answer at once",
      async () => {
        hold = holdDatabase(join(dataDir, "corvanite.db"));
        await hold.held;
        const sent = page.getByTestId("request-url");
        await sent.click();
        await page.keyboard.press("Control+A");
        await page.keyboard.insertText(`http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`);
        const started = Date.now();
        await page.getByTestId("send-button").click();
        // Half a second in, while the send's recording meets the hold.
        await pollUntil(async () => Date.now() - started >= 500, { step: 20 });
        const formatted = await timed(() => callInPage(page, "format_json_body", { text: '{"a":[1,2]}' }));
        assertEqual(formatted.value.status, "ok", "format_json_body answers");
        assert(formatted.ms < 1500, `format_json_body took ${formatted.ms} ms`);
        const flows = await timed(() => callInPage(page, "flow_list", {}));
        assertEqual(flows.value.status, "ok", "flow_list answers");
        assert(flows.ms < 1500, `flow_list took ${flows.ms} ms`);

        const second = await browser.context.newPage();
        const opened = await timed(async () => {
          await second.goto(server.url);
          await waitForEngine(second);
          return callInPage(second, "webhook_status");
        });
        assertEqual(opened.value.status, "ok", "the second page's first command answers");
        assert(opened.ms < 10000, `the second page took ${opened.ms} ms to answer`);
        await second.close();

        await page
          .getByText("The history entry is waiting for the database, which another program holds; it is written when the database is free")
          .waitFor({ timeout: 8000 });
        assert(Date.now() - started < 8000, `the send answered after ${Date.now() - started} ms`);
      },
    ],
    [
      "held database: hits answered during the hold and a stop keep every hit for the next start",
      async () => {
        for (let i = 0; i < HITS; i += 1) {
          const answer = await fetch(`${base}/wh/held/event-${i}`, { method: "POST", body: `{"n":${i}}`, headers: { "Content-Type": "application/json" } });
          assertEqual(answer.status, 200, `hit ${i} answered`);
        }
        await browser.close();
        browser = undefined;
        const stopped = await timed(() => server.stop());
        assert(stopped.ms < 3000, `the engine stopped after ${stopped.ms} ms`);
        await hold.release();
        hold = undefined;

        server = await startHeadless({ dataDir });
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        const listed = await callInPage(page, "webhook_list_hits", { inboxId: "held", limit: 100 });
        assertEqual(listed.status, "ok", "the hits list");
        assertEqual(listed.data.length, HITS, "every hit answered 200 is stored");
        const paths = new Set(listed.data.map((hit) => hit.path));
        for (let i = 0; i < HITS; i += 1) assert(paths.has(`/event-${i}`), `hit ${i} is listed`);
        // The send's history row, kept aside at the stop, is written at this start.
        const history = await callInPage(page, "search_history", { query: "", limit: 50 });
        assertEqual(history.status, "ok", "the history lists");
        assert(
          history.data.entries.some((entry) => entry.url.endsWith("/__debug/fast-ok")),
          `the send held by the hold is in the history: ${JSON.stringify(history.data.entries.map((e) => e.url))}`,
        );
      },
    ],
    [
      "held database: stop",
      async () => {
        await hold?.release();
        await browser?.close();
        await server?.stop();
        rmSync(dataDir, { recursive: true, force: true });
      },
    ],
  ];
}
