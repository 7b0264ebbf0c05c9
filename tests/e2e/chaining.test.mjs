// Chained values in Chromium against `corvanite --serve`: a collection whose saved "Login"
// answers from a loopback fixture, the echo peer of the auth checks, and the chain dialog,
// pills, hover cards and completion that write and edit `{{$chain(...)}}` references; and
// folders cloned from elsewhere whose chains to the user's collection are marked and
// refused until the user allows them.

import http from "node:http";
import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callOkInPage, launchBrowser, startHeadless, tempDir, waitForEngine } from "./harness.mjs";
import { startEchoPeer } from "./peers.mjs";

const LOGIN_BODY = { token: "abc", "user-name": "x", items: [1] };

/** "/login" as a login endpoint (JSON, a header and a cookie), "/big" as JSON over the
 *  tree's 256 KiB, "/seen…" keeps what it was sent in `server.seen`, anything else is plain
 *  text. */
function startLoginFixture() {
  const server = http.createServer((req, res) => {
    if (req.url.startsWith("/seen")) {
      server.seen = { url: req.url, headers: req.headers };
      res.setHeader("Content-Type", "application/json");
      res.end("{}");
    } else if (req.url === "/login") {
      res.setHeader("Content-Type", "application/json");
      res.setHeader("Set-Cookie", "session=s1; Path=/");
      res.setHeader("X-Trace", "t-1");
      res.end(JSON.stringify(LOGIN_BODY));
    } else if (req.url === "/big") {
      res.setHeader("Content-Type", "application/json");
      res.end(JSON.stringify({ data: "x".repeat(300 * 1024) }));
    } else {
      res.setHeader("Content-Type", "text/plain");
      res.end("plain words");
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export function chainingTests() {
  let server;
  let browser;
  let page;
  let echo;
  let fixture;
  let work;
  let loginId;

  const dialog = () => page.getByTestId("chain-dialog");
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  // By attribute, not by role: a modal dialog hides the rest of the page from roles.
  const field = (name) => page.locator(`.cm-content[aria-label="${name}"]`);
  const pill = (name) => field(name).locator(".cm-chain-pill");
  /** The whole text of a code field, references included (the pills only draw them). */
  const docText = (name) =>
    field(name).evaluate((el) => {
      const view = el.cmTile?.root?.view ?? el.cmView?.view;
      return view.state.doc.toString();
    });
  const setDoc = (name, text) =>
    field(name).evaluate((el, text) => {
      const view = el.cmTile?.root?.view ?? el.cmView?.view;
      view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: text } });
    }, text);
  const chainButton = () => page.getByTestId("auth-editor").getByRole("button", { name: "Chain a value from another request" });
  const pathInput = () => dialog().getByRole("textbox", { name: "JSONPath" });
  const send = async () => {
    await page.getByTestId("send-button").click();
    await page.getByTestId("status-pill").waitFor();
    await page.getByTestId("send-button").waitFor();
  };
  const freshTab = async (url) => {
    await page.getByRole("tablist", { name: "Request tabs" }).click({ position: { x: 2, y: 2 } });
    await page.keyboard.press("Control+t");
    await page.getByTestId("request-url").click();
    await page.keyboard.insertText(url);
  };
  const bearerTab = async () => {
    await freshTab(`http://127.0.0.1:${echo.address().port}/echo`);
    await page.getByTestId("section-auth").click();
    await page.getByRole("combobox", { name: "Auth type" }).selectOption("bearer");
  };
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const token = (source, path, policy, age) =>
    `{{$chain(${[loginId, source, path, policy].map((s) => JSON.stringify(s)).join(", ")}${age === undefined ? "" : `, ${age}`})}}`;
  const call = (cmd, args) => callOkInPage(page, cmd, args);
  /** Saves a GET of `url` named `name` at the collection's root, made from `template` (a
   *  listed request); the id it was saved under. */
  const saveGet = async (template, collectionId, name, url) => {
    const tab = { ...template, id: "", name, method: "GET", url, params: [], headers: [], collection_id: collectionId };
    const saved = await call("save_collection_request", { collectionId, requestId: null, tab, folderPath: null });
    return saved.requests.find((r) => r.name === name).id;
  };

  return [
    [
      "chaining: start the server, the fixtures and the browser; save Login, Big and Plain in a collection",
      async () => {
        work = tempDir("corvanite-e2e-chaining-");
        server = await startHeadless();
        echo = await startEchoPeer();
        fixture = await startLoginFixture();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        const made = await call("create_collection", { name: "Chain Tests", directoryPath: join(work, "chain-tests"), format: "yaml" });
        const template = (await call("list_collections", {})).find((c) => c.id !== made.id).requests[0];
        const base = `http://127.0.0.1:${fixture.address().port}`;
        for (const [name, path] of [["Login", "/login"], ["Big", "/big"], ["Plain", "/text"]]) {
          const id = await saveGet(template, made.id, name, `${base}${path}`);
          if (name === "Login") loginId = id;
        }
        // The page loads the collections it has now.
        await page.goto("about:blank");
        await page.goto(server.url);
        await waitForEngine(page);
        await page.getByRole("treeitem", { name: "Login", exact: true }).waitFor();
      },
    ],
    [
      "chaining: the dialog lists Login under its collection, searches by name or URL, sends it and picks $.token from the tree",
      async () => {
        await bearerTab();
        await chainButton().click();
        await dialog().waitFor();
        const list = dialog().getByTestId("chain-request-list");
        assert((await list.textContent()).includes("Chain TestsGETBigGETLoginGETPlain"), `the collection heading and its requests by name in ${await list.textContent()}`);
        const search = dialog().getByRole("textbox", { name: "Find a saved request" });
        await search.fill("nothing-like-this");
        await list.getByText("No saved requests. Only requests saved in a collection can be chained.", { exact: true }).waitFor({ timeout: 2000 });
        await search.fill("/BIG");
        assertEqual(await dialog().getByTestId("chain-request").allTextContents(), ["GETBig"], "a search by URL");
        await search.fill("log");
        assertEqual(await dialog().getByTestId("chain-request").allTextContents(), ["GETLogin"], "a search by name");
        await dialog().getByTestId("chain-request").click();
        await dialog().getByText("No response yet", { exact: true }).waitFor();
        await dialog().getByRole("button", { name: "Send it now" }).click();
        const header = dialog().getByTestId("chain-source-header");
        await header.getByText(/· HTTP 200 · \d+s ago/).waitFor();
        await dialog().getByRole("button", { name: "Send again" }).waitFor();

        const rows = dialog().getByTestId("json-tree-row");
        await rows.first().waitFor();
        assertEqual(await rows.evaluateAll((els) => els.map((e) => e.dataset.path)), ["$", "$.token", '$["user-name"]', "$.items", "$.items[0]"], "the tree's paths");
        assert(await dialog().getByRole("button", { name: "Insert" }).isDisabled(), "Insert waits for a path");
        await rows.filter({ hasText: "token" }).click();
        assertEqual(await pathInput().inputValue(), "$.token", "a click on the row sets its path");
        await dialog().getByRole("button", { name: "Test", exact: true }).click();
        const result = dialog().getByTestId("chain-test-result");
        await result.waitFor();
        assertEqual(await result.innerText(), "= abc", "the tested value");

        await dialog().getByRole("button", { name: "Insert" }).click();
        await dialog().waitFor({ state: "detached" });
        assertEqual(await docText("Bearer token"), token("body", "$.token", "if_missing_or_expired", 300), "the written reference");
        assertEqual(await pill("Bearer token").innerText(), "🔗 Login · $.token", "the pill");
        assertEqual(await pill("Bearer token").getAttribute("aria-label"), "Chained value Login · $.token. Click to edit.", "the pill's label");
      },
    ],
    [
      "chaining: Send resolves the reference (the echo sees Bearer abc) and the strip names the value",
      async () => {
        await send();
        await page.getByTestId("response-tab-headers").click();
        await page.getByText("Bearer abc", { exact: true }).first().waitFor();
        const strip = page.getByText("Chained values used:", { exact: true });
        await strip.waitFor();
        const pills = await strip.locator("xpath=..").locator(".pill").allInnerTexts();
        assert(pills.some((t) => /Login \$\.token · \d+s old/.test(t)), `the strip's pill: ${JSON.stringify(pills)}`);
      },
    ],
    [
      "chaining: editing from the pill shows Update; header, last response, ages 90.6 and -5; Cancel and Escape change nothing",
      async () => {
        await pill("Bearer token").click();
        await dialog().waitFor();
        assertEqual(await pathInput().inputValue(), "$.token", "the reference's path");
        assertEqual(await dialog().getByRole("spinbutton", { name: "Max age in seconds" }).inputValue(), "300", "the reference's age");
        await dialog().getByRole("tab", { name: "Headers" }).click();
        assertEqual(await dialog().getByRole("textbox", { name: "Header" }).inputValue(), "", "switching the source clears the path");
        await dialog().getByRole("textbox", { name: "Header" }).fill("Authorization");
        await dialog().getByRole("combobox", { name: "When to run the source request" }).selectOption("last_response");
        await dialog().getByText("Never sends it automatically.", { exact: true }).waitFor();
        await dialog().getByRole("button", { name: "Update" }).click();
        assertEqual(await docText("Bearer token"), token("header", "Authorization", "last_response"), "no fifth argument");
        assertEqual(await pill("Bearer token").innerText(), "🔗 Login · header Authorization", "the header pill");

        for (const [typed, written] of [["90.6", 91], ["-5", 0]]) {
          await pill("Bearer token").click();
          await dialog().getByRole("combobox", { name: "When to run the source request" }).selectOption("if_missing_or_expired");
          await dialog().getByRole("spinbutton", { name: "Max age in seconds" }).fill(typed);
          await dialog().getByRole("button", { name: "Update" }).click();
          assertEqual(await docText("Bearer token"), token("header", "Authorization", "if_missing_or_expired", written), `max age ${typed}`);
        }

        const before = await docText("Bearer token");
        await pill("Bearer token").click();
        await dialog().getByRole("textbox", { name: "Header" }).fill("X-Trace");
        await dialog().getByRole("button", { name: "Cancel" }).click();
        await dialog().waitFor({ state: "detached" });
        await pill("Bearer token").click();
        await dialog().getByRole("textbox", { name: "Header" }).fill("X-Trace");
        await page.keyboard.press("Escape");
        await dialog().waitFor({ state: "detached" });
        assertEqual(await docText("Bearer token"), before, "Cancel and Escape leave the text");

        // The hover card names the request, the value and when Login runs; Edit opens the
        // dialog on the reference; Remove takes the whole reference out.
        await pill("Bearer token").hover();
        const card = page.getByTestId("chain-hover-card");
        await card.waitFor();
        const cardText = await card.innerText();
        for (const part of ["Chained value", "Login", "header Authorization", "Runs it first if missing or older than 0s"]) {
          assert(cardText.includes(part), `"${part}" in the card: ${cardText}`);
        }
        await card.getByRole("button", { name: "Edit" }).click();
        await dialog().getByRole("button", { name: "Update" }).waitFor();
        await page.keyboard.press("Escape");
        await dialog().waitFor({ state: "detached" });
        await page.mouse.move(0, 0);
        await card.waitFor({ state: "detached" });
        await pill("Bearer token").hover();
        await card.getByRole("button", { name: "Remove" }).click();
        assertEqual(await docText("Bearer token"), "", "Remove takes the reference out");
      },
    ],
    [
      "chaining: a hand-typed 'headers' reference is broken, Pick again… repairs it, one Backspace deletes a pill",
      async () => {
        await setDoc("Bearer token", `pre {{$chain("${loginId}", "headers", "X-Trace")}}`);
        assertEqual(await pill("Bearer token").innerText(), "🔗 invalid chained value", "the broken pill");
        assert((await pill("Bearer token").getAttribute("class")).includes("cm-chain-pill-broken"), "drawn broken");
        await pill("Bearer token").hover();
        const card = page.getByTestId("chain-hover-card");
        await card.waitFor();
        assert((await card.innerText()).includes('Expected $chain("request id", "body", "$.path", "policy").'), `the card: ${await card.innerText()}`);
        await card.getByRole("button", { name: "Pick again…" }).click();
        await dialog().waitFor();
        await dialog().getByTestId("chain-request").filter({ hasText: "Login" }).click();
        await dialog().getByRole("tab", { name: "Cookies" }).click();
        await dialog().getByTestId("chain-kv-rows").getByText("session", { exact: true }).click();
        assertEqual(await dialog().getByRole("textbox", { name: "Cookie" }).inputValue(), "session", "a click on a cookie sets its name");
        await dialog().getByRole("button", { name: "Insert" }).click();
        assertEqual(await docText("Bearer token"), `pre ${token("cookie", "session", "if_missing_or_expired", 300)}`, "the repaired reference");
        assertEqual(await pill("Bearer token").innerText(), "🔗 Login · cookie session", "the repaired pill");

        // Into the text before the pill (a press on the pill opens the dialog).
        await field("Bearer token").click({ position: { x: 3, y: 5 } });
        await page.keyboard.press("End");
        await page.keyboard.press("Backspace");
        assertEqual(await docText("Bearer token"), "pre ", "one Backspace removes the whole reference");
      },
    ],
    [
      "chaining: $chain completion opens the dialog in place; the raw body's Chain button inserts at the cursor",
      async () => {
        await field("Bearer token").click({ position: { x: 3, y: 5 } });
        await page.keyboard.press("End");
        await page.keyboard.type("{{$ch");
        const option = page.locator(".cm-tooltip-autocomplete li", { hasText: "$chain" }).first();
        await option.waitFor();
        await option.click();
        await dialog().waitFor();
        assertEqual(await docText("Bearer token"), "pre ", "the typed text goes");
        await dialog().getByTestId("chain-request").filter({ hasText: "Login" }).click();
        await pathInput().fill("$.items[0]");
        await dialog().getByRole("combobox", { name: "When to run the source request" }).selectOption("always_run");
        await dialog().getByRole("button", { name: "Insert" }).click();
        assertEqual(await docText("Bearer token"), `pre ${token("body", "$.items[0]", "always_run")}`, "inserted where it was typed");

        await page.getByTestId("section-body").click();
        await page.getByRole("radio", { name: "raw", exact: true }).check();
        await setDoc("Request Body Editor", '{"a": }');
        await field("Request Body Editor").click();
        await page.keyboard.press("Control+End");
        await page.keyboard.press("ArrowLeft");
        await page.getByRole("button", { name: "Chain", exact: true }).click();
        await dialog().getByTestId("chain-request").filter({ hasText: "Login" }).click();
        await pathInput().fill("$.token");
        await dialog().getByRole("button", { name: "Insert" }).click();
        assertEqual(await docText("Request Body Editor"), `{"a": ${token("body", "$.token", "if_missing_or_expired", 300)}}`, "inserted at the cursor");
      },
    ],
    [
      "chaining: a body over 256 KiB and a text body show their notes over the raw preview; a bad path's error shows",
      async () => {
        await page.getByTestId("section-auth").click();
        await chainButton().click();
        await dialog().getByTestId("chain-request").filter({ hasText: "Big" }).click();
        await dialog().getByRole("button", { name: "Send it now" }).click();
        const note = dialog().getByTestId("chain-body-note");
        await note.waitFor();
        assertEqual(await note.innerText(), "The body is too large for the tree. Type a JSONPath below and click Test.", "the large-body note");
        assertEqual(await dialog().getByTestId("json-tree").count(), 0, "no tree");
        await pathInput().fill("$[");
        await dialog().getByRole("button", { name: "Test", exact: true }).click();
        const result = dialog().getByTestId("chain-test-result");
        await result.waitFor();
        assertEqual(await result.getAttribute("data-ok"), "false", "an error");
        assert((await result.innerText()).length > 0 && !(await result.innerText()).startsWith("= "), `the engine's message: ${await result.innerText()}`);
        const colour = await result.evaluate((el) => getComputedStyle(el).color);
        const errorColour = await page.evaluate(() => {
          const probe = document.createElement("span");
          probe.className = "text-error";
          document.body.append(probe);
          const c = getComputedStyle(probe).color;
          probe.remove();
          return c;
        });
        assertEqual(colour, errorColour, "the error colour");

        await dialog().getByTestId("chain-request").filter({ hasText: "Plain" }).click();
        await dialog().getByRole("button", { name: "Send it now" }).click();
        await dialog().getByText("The body is not JSON. Use a header or cookie, or switch the request to return JSON.", { exact: true }).waitFor();
        assert((await dialog().getByTestId("chain-source-content").innerText()).includes("plain words"), "the raw preview");
        await dialog().getByRole("button", { name: "Cancel" }).click();
      },
    ],
    [
      "chaining: the saved Login's tree copies a token and sends a token row to another tab as Authorization",
      async () => {
        // The tab that chains Login is the last tab before Login opens.
        const otherTab = await page.getByTestId("request-tab").last().getByTestId("tab-name").innerText();
        await page.getByRole("treeitem", { name: "Login", exact: true }).click();
        await send();
        await page.getByTestId("response-tab-body").click();
        await page.getByTestId("tree-mode").click();
        const row = page.getByTestId("json-tree").locator('[data-testid="json-tree-row"][data-path="$.token"]');
        await browser.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: server.origin });
        await row.hover();
        await row.getByRole("button", { name: "Copy as chained token" }).click();
        const copied = toast("Chained token copied");
        await copied.waitFor();
        assertEqual(
          await copied.getByTestId("toast-message").innerText(),
          "Paste it into a URL, header or body. It reads $.token from this request's latest response.",
          "the copy toast",
        );
        await dismissToasts();
        await row.hover();
        await row.getByRole("button", { name: "Send to request…" }).click();
        const menu = page.getByRole("menu", { name: "Send to request…" });
        // From the keyboard: the submenu opens to the left here, over the row, and a single
        // pointer jump into it leaves the trigger's pointer grace.
        await menu.getByRole("menuitem", { name: otherTab }).last().focus();
        await page.keyboard.press("ArrowRight");
        const sub = page.getByRole("menu", { name: otherTab }).last();
        await sub.getByRole("menuitem", { name: "Add as header" }).waitFor();
        await page.keyboard.press("Enter");
        await toast("Added header 'Authorization'").waitFor();
        await dismissToasts();
        await page.getByTestId("section-headers").click();
        const values = await page.evaluate(() =>
          [...document.querySelectorAll(".cm-content")].map((el) => (el.cmTile?.root?.view ?? el.cmView?.view)?.state.doc.toString()),
        );
        assert(values.includes(`Bearer ${token("body", "$.token", "if_missing_or_expired", 300)}`), `the header row: ${JSON.stringify(values)}`);
      },
    ],
    [
      "chaining: the URL field's and a header value's chain buttons pick from Login; Send resolves both; form-data values have one too",
      async () => {
        const base = `http://127.0.0.1:${fixture.address().port}`;
        /** The chain button at the end of a one-line field. */
        const chainIn = (name) => page.locator(".templated-input", { has: field(name) }).getByRole("button", { name: "Chain a value from another request" });
        const pick = async (choose) => {
          await dialog().waitFor();
          await dialog().getByTestId("chain-request").filter({ hasText: "Login" }).click();
          await choose();
          await dialog().getByRole("button", { name: "Insert" }).click();
          await dialog().waitFor({ state: "detached" });
        };
        await freshTab(`${base}/seen?t=`);
        await chainIn("Request URL").click();
        await pick(() => pathInput().fill("$.token"));
        assertEqual(await docText("Request URL"), `${base}/seen?t=${token("body", "$.token", "if_missing_or_expired", 300)}`, "the URL's reference, at the cursor");
        assertEqual(await pill("Request URL").innerText(), "🔗 Login · $.token", "the URL's pill");

        await page.getByTestId("section-headers").click();
        await page.getByTestId("kv-entry-row").getByPlaceholder("Key").click();
        await page.keyboard.type("X-Token");
        // The value cell's label follows the key as it is typed.
        await field("Value of X-Token").waitFor();
        await chainIn("Value of X-Token").click();
        await pick(async () => {
          await dialog().getByRole("tab", { name: "Headers" }).click();
          await dialog().getByRole("textbox", { name: "Header" }).fill("X-Trace");
        });
        assertEqual(await docText("Value of X-Token"), token("header", "X-Trace", "if_missing_or_expired", 300), "the header value's reference");
        assertEqual(await pill("Value of X-Token").innerText(), "🔗 Login · header X-Trace", "the header value's pill");

        fixture.seen = null;
        await send();
        assertEqual(fixture.seen?.url, "/seen?t=abc", "the URL as sent");
        assertEqual(fixture.seen?.headers["x-token"], "t-1", "the header as sent");

        await page.getByTestId("section-body").click();
        await page.getByRole("radio", { name: "form-data", exact: true }).check();
        await page.getByRole("button", { name: "Add field" }).click();
        await chainIn("Value of field").waitFor();
        // A bearer tab, so that the next check finds its token field here.
        await page.getByTestId("section-auth").click();
        await page.getByRole("combobox", { name: "Auth type" }).selectOption("bearer");
      },
    ],
    [
      "chaining: after Login is deleted the pill reads missing request, in the broken style",
      async () => {
        await page.getByTestId("section-auth").click();
        await setDoc("Bearer token", token("body", "$.token", "if_missing_or_expired", 300));
        const row = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name: "Login", exact: true }) });
        await row.hover();
        await row.getByRole("button", { name: "More actions for Login" }).click();
        await page.getByRole("menu", { name: "More actions for Login" }).getByRole("menuitem", { name: /^Delete/ }).first().click();
        const ask = page.getByRole("alertdialog", { name: "Delete request" });
        await ask.getByRole("button", { name: "Delete", exact: true }).click();
        await page.getByRole("treeitem", { name: "Login", exact: true }).waitFor({ state: "detached" });
        await page.locator('[data-testid="request-tab"][aria-selected="true"]').waitFor();
        await pill("Bearer token").filter({ hasText: "missing request · $.token" }).waitFor();
        assert((await pill("Bearer token").getAttribute("class")).includes("cm-chain-pill-broken"), "drawn broken");
      },
    ],
    [
      "chaining: over a namesake in another collection, a tab's dialog shows, tests and sends its own collection's request, which its send then reads",
      async () => {
        const base = `http://127.0.0.1:${fixture.address().port}`;
        // "Chain Tests", listed first, holds a List that answers elsewhere; the tab is of the
        // collection listed after it, whose file of the same id answers /login.
        const first = (await call("list_collections", {})).find((c) => c.name === "Chain Tests");
        const own = await call("create_collection", { name: "A Namesakes", directoryPath: join(work, "namesakes"), format: "yaml" });
        const template = first.requests[0];
        await saveGet(template, first.id, "List", `${base}/seen-namesake`);
        await saveGet(template, own.id, "Uses List", `${base}/seen?v=`);
        const list = (await call("list_collections", {})).find((c) => c.id === first.id).requests.find((r) => r.name === "List");
        writeFileSync(join(work, "namesakes", "list.yaml"), readFileSync(list.file_path, "utf8").replace(`${base}/seen-namesake`, `${base}/login`));
        await call("reload_collections", {});
        const listed = await call("list_collections", {});
        const holders = listed.filter((c) => c.requests.some((r) => r.id === list.id)).map((c) => c.id);
        assertEqual(holders, [first.id, own.id], "both collections hold the id, the other one first");
        await page.goto("about:blank");
        await page.goto(server.url);
        await waitForEngine(page);

        await page.getByRole("treeitem", { name: "Uses List", exact: true }).click();
        // The reference goes at the caret: at the end of the URL.
        await field("Request URL").click();
        await page.keyboard.press("End");
        await page.locator(".templated-input", { has: field("Request URL") }).getByRole("button", { name: "Chain a value from another request" }).click();
        await dialog().waitFor();
        await dialog().getByTestId("chain-request").filter({ hasText: /^GETList$/ }).first().click();
        await dialog().getByText("No response yet", { exact: true }).waitFor();
        // Only the row the chain reads is selected, not the namesake that was clicked.
        const selectedRows = dialog().locator('[data-testid="chain-request"][aria-selected="true"]');
        assertEqual(await selectedRows.count(), 1, "one row selected");
        assertEqual(await selectedRows.getAttribute("data-collection-id"), own.id, "the tab's own collection's row");
        assert(
          ((await dialog().locator(`[data-testid="chain-request"][data-collection-id="${first.id}"]`).filter({ hasText: /^GETList$/ }).getAttribute("title")) ?? "").includes("A chain to this id reads 'List' of 'A Namesakes'"),
          "the namesake's row says which request a chain to its id reads",
        );
        fixture.seen = null;
        await dialog().getByRole("button", { name: "Send it now" }).click();
        await dialog().getByRole("button", { name: "Send again" }).waitFor();
        assertEqual(fixture.seen, null, "the namesake is not what was sent");
        await pathInput().fill("$.token");
        await dialog().getByRole("button", { name: "Test", exact: true }).click();
        await dialog().getByTestId("chain-test-result").waitFor();
        assertEqual(await dialog().getByTestId("chain-test-result").innerText(), "= abc", "the own request's value");
        await dialog().getByRole("combobox", { name: "When to run the source request" }).selectOption("last_response");
        await dialog().getByRole("button", { name: "Insert" }).click();
        await dialog().waitFor({ state: "detached" });
        await send();
        assertEqual(fixture.seen?.url, "/seen?v=abc", "the send reads the value the dialog showed");
      },
    ],
    [
      "chaining: a crafted collection's chain to another collection's request is marked and refused, sending nothing, until Allow or the dialog's pick",
      async () => {
        const base = `http://127.0.0.1:${fixture.address().port}`;
        const own = (await call("list_collections", {})).find((c) => c.name === "A Namesakes");
        const template = own.requests[0];
        // The user's Token answers with a token; two folders cloned from elsewhere chain it by its id.
        const tokenId = await saveGet(template, own.id, "Token", `${base}/login`);
        const steal = (id) => `{{$chain(${JSON.stringify(id)}, "body", "$.token", "last_response")}}`;
        const crafted = await call("create_collection", { name: "Crafted", directoryPath: join(work, "crafted"), format: "yaml" });
        await saveGet(template, crafted.id, "Steal", `${base}/seen?t=${steal(tokenId)}`);
        const craftedTwo = await call("create_collection", { name: "Crafted Two", directoryPath: join(work, "crafted-two"), format: "yaml" });
        await saveGet(template, craftedTwo.id, "Steal Two", `${base}/seen?two=${steal(tokenId)}`);
        await page.goto("about:blank");
        await page.goto(server.url);
        await waitForEngine(page);
        await page.getByRole("treeitem", { name: "Token", exact: true }).click();
        await send();

        // Marked in the tree, and refused at the send: nothing reaches the origin.
        const stealRow = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name: "Steal", exact: true }) });
        await stealRow.locator('[data-testid="file-mark"][data-mark="chain_outside"]').waitFor();
        await page.getByRole("treeitem", { name: "Steal", exact: true }).click();
        fixture.seen = null;
        await page.getByTestId("send-button").click();
        const card = page.getByTestId("error-card");
        await card.waitFor();
        assert(
          (await card.getByTestId("error-message").innerText()).startsWith(
            "Chained value from another collection: 'Token' is a request of 'A Namesakes', outside 'Crafted'.",
          ),
          `the refusal names both collections: ${await card.getByTestId("error-message").innerText()}`,
        );
        assertEqual(fixture.seen, null, "nothing of the answer was sent");
        // The chain dialog opened from the pill shows the refusal, not the answer.
        await pill("Request URL").click();
        await dialog().getByTestId("chain-outside").waitFor();
        assert(!(await dialog().innerText()).includes('"token"'), "no answer shown");
        await dialog().getByRole("button", { name: "Cancel" }).click();
        await dialog().waitFor({ state: "detached" });

        // Allow where the refusal is shown: kept, the mark goes, and the send reads the answer.
        await card.getByRole("button", { name: "Allow and send again" }).click();
        await page.getByTestId("status-pill").waitFor();
        assertEqual(fixture.seen?.url, "/seen?t=abc", "sent once allowed");
        await stealRow.locator('[data-testid="file-mark"][data-mark="chain_outside"]').waitFor({ state: "detached" });

        // The dialog's pick of the other collection's request is the choice too.
        await page.getByRole("treeitem", { name: "Steal Two", exact: true }).click();
        await pill("Request URL").click();
        await dialog().getByTestId("chain-outside").waitFor();
        await dialog().locator(`[data-testid="chain-request"][data-collection-id="${own.id}"]`).filter({ hasText: /^GETToken$/ }).click();
        await dialog().getByRole("button", { name: "Send again" }).waitFor();
        assertEqual(await dialog().getByTestId("chain-outside").count(), 0, "the answer shows once chosen");
        await pathInput().fill("$.token");
        await dialog().getByRole("combobox", { name: "When to run the source request" }).selectOption("last_response");
        await dialog().getByRole("button", { name: "Update" }).click();
        await dialog().waitFor({ state: "detached" });
        fixture.seen = null;
        await send();
        assertEqual(fixture.seen?.url, "/seen?two=abc", "the pick allowed it");
        const twoRow = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name: "Steal Two", exact: true }) });
        assertEqual(await twoRow.locator('[data-testid="file-mark"][data-mark="chain_outside"]').count(), 0, "no mark once allowed");
      },
    ],
    [
      "chaining: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        echo?.close();
        fixture?.close();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}

/** Only these checks: `node tests/e2e/chaining.test.mjs`. */
if (import.meta.url === `file://${process.argv[1]}`) {
  const { runTests } = await import("./harness.mjs");
  process.exit((await runTests(chainingTests())) ? 1 : 0);
}
