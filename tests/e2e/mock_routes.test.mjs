// The mock route editor driven in Chromium against `corvanite --serve` and a running mock
// server, with curl as the client: adding a route, the filter and reordering (a refusal of
// the engine's storage puts the list back), the unsaved-change question, responses and
// rules, the advisory checks against the engine's own verdict, the route script, Try it,
// and the copied curl command run by bash.

import { execFileSync, spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { answerPluginCalls, assert, assertEqual, callInPage, launchBrowser, pollUntil, startHeadless, tempDir, waitForEngine } from "./harness.mjs";

function curl(url, extra = []) {
  return execFileSync("curl", ["-s", "-i", "--noproxy", "*", "--max-time", "10", ...extra, url], { encoding: "utf8", timeout: 20000 });
}
const statusOf = (answer) => Number(/^HTTP\/[\d.]+ (\d+)/.exec(answer ?? "")?.[1]);
const bodyOf = (answer) => answer.slice(answer.indexOf("\r\n\r\n") + 4);

/** A route as the create command takes it: one JSON response, no rules. */
function starter(method, path, name = "") {
  return {
    id: "",
    name,
    enabled: true,
    method,
    path,
    responses: [{ id: "", name: "", status: 200, headers: [], body: '{"ok": true}', delay_ms: 0 }],
    rules: [],
    default_response_id: "",
    script: "",
    origin: "manual",
    origin_label: "",
    origin_id: null,
    hits: 0,
  };
}

/** A sqlite3 shell holding the write lock of the data directory's database until stopped. */
function lockDatabase(file) {
  const child = spawn("sqlite3", [file], { stdio: ["pipe", "pipe", "inherit"] });
  child.stdin.write("BEGIN EXCLUSIVE;\nSELECT 'locked';\n");
  return new Promise((resolve) =>
    child.stdout.once("data", () =>
      resolve({
        release: () =>
          new Promise((done) => {
            child.once("exit", done);
            child.stdin.end("ROLLBACK;\n.quit\n");
          }),
      }),
    ),
  );
}

export function mockRouteTests() {
  let dataDir;
  let server;
  let browser;
  let page;
  let mock;
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const editor = () => page.getByTestId("mock-route-editor");
  const rows = () => page.getByTestId("mock-route-row");
  const row = (path) => rows().filter({ has: page.getByTestId("mock-route-path").getByText(path, { exact: true }) });
  const shownPaths = async () => (await page.getByTestId("mock-route-path").allInnerTexts()).join(" ");
  const engineOrder = async () => (await callInPage(page, "mock_list_routes", { serverId: mock.config.id })).data.map((r) => r.path).join(" ");
  const saveButton = () => editor().getByTestId("mock-route-save");
  const saved = async (message) => {
    await toast("Route saved").getByText(message, { exact: true }).waitFor();
    await dismissToasts();
  };
  const pickMenu = async (trigger, item) => {
    await trigger.click();
    await page.getByRole("menuitem", { name: item, exact: true }).click();
  };
  const condition = (n) => editor().getByTestId("mock-rule-condition").nth(n);
  const scriptText = () => editor().getByTestId("mock-script-editor").locator(".cm-content").innerText();

  return [
    [
      "mock routes: Add route saves the template, which answers with the path variable",
      async () => {
        dataDir = tempDir("corvanite-mock-routes-data-");
        server = await startHeadless({ dataDir });
        browser = await launchBrowser();
        await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
        await browser.context.addInitScript(answerPluginCalls);
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        const made = await callInPage(page, "mock_create_server", {
          draft: {
            name: "Shop",
            port: null,
            delay_ms: 0,
            source: { kind: "blank", routes: [starter("POST", "/budget"), starter("PUT", "/x", "Target list"), starter("DELETE", "/z")] },
            start: true,
          },
        });
        mock = made.data.server;
        await page.locator("body").press("Alt+7");
        await page.getByTestId("mock-route-list").waitFor();
        await rows().nth(2).waitFor();
        await page.getByTestId("mock-route-help").waitFor();

        await page.getByTestId("mock-route-add").click();
        assertEqual(await saveButton().innerText(), "Add route", "a new route's button");
        // A new route has unsaved changes from the start: its footer offers Discard, which
        // puts the template back.
        const discard = editor().getByTestId("mock-response-discard");
        await discard.waitFor();
        await editor().getByTestId("mock-route-path-input").fill("/typed");
        await discard.click();
        assertEqual(await editor().getByTestId("mock-route-path-input").inputValue(), "/users/:id", "the template's path after Discard");
        await saveButton().click();
        await saved("GET /users/:id · default Success");
        await pollUntil(async () => (await saveButton().innerText()) === "Save");
        assert(await saveButton().isDisabled(), "nothing left to save");
        assertEqual(await discard.count(), 0, "no Discard once saved");
        const answer = curl(`${mock.base_url}/users/7`);
        assertEqual(statusOf(answer), 200, "GET /users/7");
        assert(/"id":\s*"7"/.test(bodyOf(answer)), `the id echoed: ${bodyOf(answer)}`);
      },
    ],
    [
      "mock routes: the filter keeps GET routes and names with get and stops moving; a move reorders the engine's routes; a refused move puts the list back",
      async () => {
        const filter = page.getByTestId("mock-route-filter");
        await filter.fill("get");
        await pollUntil(async () => (await rows().count()) === 3);
        assertEqual(await shownPaths(), "/budget /x /users/:id", "the filtered rows");
        for (let i = 0; i < 3; i += 1) {
          await rows().nth(i).hover();
          assert(await rows().nth(i).getByTestId("mock-route-up").isDisabled(), `row ${i} cannot move up while filtered`);
          assert(await rows().nth(i).getByTestId("mock-route-down").isDisabled(), `row ${i} cannot move down while filtered`);
        }
        await filter.fill("");
        await rows().nth(3).waitFor();
        await row("/users/:id").hover();
        await row("/users/:id").getByTestId("mock-route-up").click();
        await pollUntil(async () => (await engineOrder()) === "/budget /x /users/:id /z");
        assertEqual(await shownPaths(), "/budget /x /users/:id /z", "the list after the move");

        const lock = await lockDatabase(join(dataDir, "corvanite.db"));
        try {
          await row("/users/:id").hover();
          await row("/users/:id").getByTestId("mock-route-up").click();
          await toast("Routes not saved").waitFor();
        } finally {
          await lock.release();
        }
        assertEqual(await shownPaths(), "/budget /x /users/:id /z", "the list held before the refused move");
        assertEqual(await engineOrder(), "/budget /x /users/:id /z", "the server still answers with the stored order");
        await dismissToasts();
      },
    ],
    [
      "mock routes: opening another route with changes asks first, a refusal keeps them; new hit counts leave the copy unchanged",
      async () => {
        await row("/users/:id").click();
        await editor().getByTestId("mock-route-name").fill("User by id");
        await editor().getByTestId("mock-route-unsaved").waitFor();
        await row("/budget").click();
        const confirm = page.getByTestId("confirm-dialog");
        await confirm.waitFor();
        assert((await confirm.innerText()).includes("This route has unsaved changes. Discard them?"), "the question");
        await confirm.getByRole("button", { name: "Cancel" }).click();
        assertEqual(await editor().getByTestId("mock-route-name").inputValue(), "User by id", "the working copy kept");
        assertEqual(await editor().getByTestId("mock-route-path-input").inputValue(), "/users/:id", "the same route open");
        await editor().getByTestId("mock-route-name").fill("");
        await pollUntil(async () => (await editor().getByTestId("mock-route-unsaved").count()) === 0);

        for (const id of ["1", "2", "3"]) curl(`${mock.base_url}/users/${id}`);
        await pollUntil(async () => (await row("/users/:id").getByTestId("mock-route-hits").innerText()).trim() === "4");
        assertEqual(await editor().getByTestId("mock-route-unsaved").count(), 0, "a hit-count reload is no change");
        assert(await saveButton().isDisabled(), "still nothing to save");
      },
    ],
    [
      "mock routes: a 404 response and the rule id > 100 read as words and, once saved, pick what curl gets",
      async () => {
        await editor().getByTestId("mock-response-add").click();
        // The menu's items are read once they are there: evaluateAll does not wait for them.
        const addMenu = page.getByRole("menu", { name: "Add response" });
        await addMenu.getByRole("menuitem").last().waitFor();
        const offered = await addMenu.getByRole("menuitem").evaluateAll((items) =>
          items.map((item) => `${item.querySelector('[data-testid="mock-response-add-status"]')?.textContent} · ${item.textContent.replace(/^\d+/, "")}`),
        );
        assertEqual(
          offered,
          ["200 · OK", "201 · Created", "204 · No Content", "400 · Bad Request", "401 · Unauthorized", "403 · Forbidden", "404 · Not Found", "409 · Conflict", "422 · Unprocessable Entity", "500 · Internal Server Error", "503 · Service Unavailable"],
          "each status's pill beside its reason phrase",
        );
        await page.keyboard.press("Escape");
        await pickMenu(editor().getByTestId("mock-response-add"), "404 Not Found");
        await pollUntil(async () => (await editor().getByTestId("mock-response-chip").count()) === 2);
        assertEqual(await editor().getByTestId("mock-response-chip").count(), 2, "two responses");
        await editor().getByTestId("mock-route-tab-rules").click();
        await editor().getByTestId("mock-rule-add").click();
        await condition(0).getByTestId("mock-condition-op").selectOption("greater_than");
        await condition(0).getByTestId("mock-condition-value").fill("100");
        assertEqual(await editor().getByTestId("mock-rule-words").innerText(), "if path variable id is greater than (>) 100 → 404 · Not Found", "the rule in words");
        await editor().getByTestId("mock-route-unsaved-bar").waitFor();
        await page.keyboard.press("Control+s");
        await saved("GET /users/:id · default Success · 1 rule");
        assertEqual(statusOf(curl(`${mock.base_url}/users/101`)), 404, "GET /users/101");
        assertEqual(statusOf(curl(`${mock.base_url}/users/5`)), 200, "GET /users/5");
      },
    ],
    [
      "mock routes: the checks under a condition, and a lookbehind the browser takes but the engine refuses",
      async () => {
        await editor().getByTestId("mock-rule-add").click();
        const row2 = condition(1);
        const check = () => row2.getByTestId("mock-condition-check").innerText();
        await row2.getByTestId("mock-condition-value").fill("(");
        await row2.getByTestId("mock-condition-op").selectOption("regex");
        assertEqual(await check(), "Not a valid regex", "a broken regex");
        await row2.getByTestId("mock-condition-op").selectOption("greater_or_equal");
        await row2.getByTestId("mock-condition-value").fill("abc");
        assertEqual(await check(), "Needs a number", "a number operator");
        await editor().getByTestId("mock-route-path-input").fill("/users/:userId");
        await row2.getByTestId("mock-condition-key").selectOption("userId");
        await editor().getByTestId("mock-route-path-input").fill("/users/:id");
        assertEqual(await check(), "The path has no :userId (it has :id)", "a key the path lacks");
        await row2.getByTestId("mock-condition-key").selectOption("id");
        await row2.getByTestId("mock-condition-op").selectOption("regex");
        await row2.getByTestId("mock-condition-value").fill("(?<=a)b");
        assertEqual(await row2.getByTestId("mock-condition-check").count(), 0, "the browser takes the lookbehind");
        await saveButton().click();
        const refused = toast("Route not saved");
        await refused.waitFor();
        assert((await refused.getByTestId("toast-message").innerText()).length > 0, "the engine's message");
        await editor().getByTestId("mock-route-unsaved").waitFor();
        await dismissToasts();
        await editor().getByTestId("mock-route-unsaved-bar").getByRole("button", { name: "Discard" }).click();
        await pollUntil(async () => (await editor().getByTestId("mock-rule-card").count()) === 1);
      },
    ],
    [
      "mock routes: deleting the default of three responses makes the first one left the default and drops its rules",
      async () => {
        await editor().getByTestId("mock-route-tab-responses").click();
        await pickMenu(editor().getByTestId("mock-response-add"), "500 Internal Server Error");
        await editor().getByTestId("mock-response-chip").nth(1).click();
        await editor().getByTestId("mock-response-make-default").click();
        await editor().getByTestId("mock-response-delete").click();
        const chips = editor().getByTestId("mock-response-chip");
        assertEqual(await chips.count(), 2, "two responses left");
        assertEqual(await chips.nth(0).getByLabel("Default").count(), 1, "the first one left is the default");
        assertEqual(await editor().getByTestId("mock-route-tab-rules").innerText(), "Rules (0)", "the rule sending the deleted one went");
        await editor().getByTestId("mock-route-tab-rules").click();
        await editor().getByTestId("mock-route-unsaved-bar").getByRole("button", { name: "Discard" }).click();
        await pollUntil(async () => (await editor().getByTestId("mock-route-tab-rules").innerText()) === "Rules (1)");
      },
    ],
    [
      "mock routes: an example fills an empty script; a script throwing on line 2 answers 500 with the line",
      async () => {
        await editor().getByTestId("mock-route-tab-script").click();
        await pickMenu(editor().getByTestId("mock-script-examples"), "Compare a path variable");
        const example = "// /cardProduct/:id: ids above 100 do not exist\nif (Number(req.params.id) > 100) {\n  return 404; // the route's 404 response (or an empty 404)\n}";
        // The editor's text may end with the newline of its last line box; the example has none.
        assert(
          await pollUntil(async () => (await scriptText()).trimEnd() === example.trimEnd()),
          `the example's text: ${JSON.stringify(await scriptText())}`,
        );
        await editor().getByTestId("mock-script-editor").locator(".cm-content").click();
        await page.keyboard.press("Control+a");
        await page.keyboard.press("Delete");
        await page.keyboard.type('const n = 1;\nthrow new Error("broken on purpose");');
        await pollUntil(async () => (await scriptText()).includes("broken on purpose"));
        await page.keyboard.press("Control+s");
        await saved("GET /users/:id · default Success · 1 rule · script");
        const answer = curl(`${mock.base_url}/users/5`);
        assertEqual(statusOf(answer), 500, "a throwing script");
        assert(/"line":\s*2/.test(bodyOf(answer)), `the line of the error: ${bodyOf(answer)}`);
        assert(bodyOf(answer).includes("broken on purpose"), `the script's own error: ${bodyOf(answer)}`);
        await editor().getByRole("button", { name: "Remove script" }).click();
        await page.keyboard.press("Control+s");
        await saved("GET /users/:id · default Success · 1 rule");
      },
    ],
    [
      "mock routes: Try it on a non-default response opens a request tab that gets that response",
      async () => {
        await editor().getByTestId("mock-route-tab-responses").click();
        await editor().getByTestId("mock-response-chip").nth(1).click();
        await editor().getByTestId("mock-response-try").click();
        await page.getByTestId("send-button").waitFor();
        await page.getByTestId("send-button").click();
        await page.getByTestId("status-pill").getByText("404", { exact: false }).waitFor();
        await page.locator("body").press("Alt+7");
        await editor().waitFor();
      },
    ],
    [
      "mock routes: the copied curl command of a route at /a/$(id) reaches it through bash and runs nothing else",
      async () => {
        await page.getByTestId("mock-route-add").click();
        await editor().getByTestId("mock-route-path-input").fill("/a/$(id)");
        await saveButton().click();
        await saved("GET /a/$(id) · default Success");
        await editor().getByTestId("mock-response-curl").click();
        // The copy lands a moment after the click.
        let copied = "";
        await pollUntil(async () => (copied = await page.evaluate(() => navigator.clipboard.readText())).startsWith("curl "));
        assert(copied.startsWith("curl -i -X GET '"), `the copied text: ${copied}`);
        const ran = execFileSync("bash", ["-c", copied.replace(/^curl /, "curl -s --noproxy '*' --max-time 10 ")], { encoding: "utf8", timeout: 20000 });
        assertEqual(statusOf(ran), 200, "the route answers");
        assert(!/uid=\d+/.test(ran), "no command substitution ran");
        const hits = (await callInPage(page, "mock_list_routes", { serverId: mock.config.id })).data.find((r) => r.path === "/a/$(id)").hits;
        assertEqual(hits, 1, "the call reached the route");
      },
    ],
    [
      "mock routes: close the browser and the server",
      async () => {
        await browser?.close();
        await server?.stop();
        if (dataDir) rmSync(dataDir, { recursive: true, force: true });
      },
    ],
  ];
}
