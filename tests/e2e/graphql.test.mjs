// The GraphQL tab in Chromium against `corvanite --serve` and its built-in demo GraphQL API:
// the schema button and explorer, completion, live validation, Send and Subscribe chosen by
// the selected operation, a failed refresh, an SDL file of the GitHub schema, and the palette.

import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { CORPUS } from "./import_export.test.mjs";
import {
  asked,
  assert,
  assertEqual,
  callInPage,
  countAnswers,
  launchBrowser,
  nextFrames,
  openedTab,
  outputDir,
  repoRoot,
  startHeadless,
  tempDir,
  waitForAllAnswered,
  waitForEngine,
} from "./harness.mjs";

/** A loopback port nothing listens on (bound, then released). */
async function closedPort() {
  const server = createServer();
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  const { port } = server.address();
  await new Promise((r) => server.close(r));
  return port;
}

export function graphqlTests() {
  let server;
  let browser;
  let page;
  let work;
  const demoUrl = () => `http://127.0.0.1:${server.testServerPort}/__debug/graphql`;
  const query = () => page.getByRole("textbox", { name: "GraphQL query" });
  const summary = () => page.getByTestId("gql-summary");
  const action = () => page.getByTestId("gql-action");
  const explorer = () => page.getByTestId("gql-explorer");
  const rowNames = (kind) =>
    explorer().locator(`[data-testid="gql-row-${kind}"]`).evaluateAll((els) => els.map((e) => e.dataset.name));
  const options = () => page.locator(".cm-tooltip-autocomplete .cm-completionLabel").allTextContents();

  const newGraphqlTab = async () => {
    await page.getByTestId("new-request-menu").click();
    await openedTab(page, () => page.getByRole("menuitem", { name: "New GraphQL Request" }).click());
    await page.getByTestId("gql-panel").waitFor();
  };
  const setUrl = async (url) => {
    await page.getByTestId("gql-url").click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(url);
  };
  const setQuery = async (text) => {
    await query().click();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await page.keyboard.insertText(text);
  };
  const waitSummary = (text) => summary().filter({ hasText: text }).waitFor();
  const fetchSchema = async () => {
    await page.getByTestId("gql-fetch-schema").click();
    await page.getByTestId("gql-fetch-schema").filter({ hasText: "Refresh Schema" }).waitFor();
  };
  const search = async (text) => {
    await page.getByTestId("gql-explorer-search").fill(text);
  };
  /** Waits until the completion list shows, and answers its labels. */
  const completionLabels = async () => {
    await page.locator(".cm-tooltip-autocomplete").waitFor();
    return options();
  };

  return [
    [
      "graphql: start the server and the browser, with an environment that has a variable",
      async () => {
        mkdirSync(outputDir, { recursive: true });
        work = tempDir("corvanite-e2e-graphql-");
        server = await startHeadless();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        const made = await callInPage(page, "upsert_environment", {
          envId: null,
          name: "GraphQL Env",
          isActive: true,
          variables: [{ id: "v1", key: "countryCode", value: "NP", storage_value: "", is_secret: false, enabled: true, description: "" }],
          color: null,
        });
        assertEqual(made.status, "ok", `upsert_environment: ${JSON.stringify(made.error)}`);
        await page.reload();
        await waitForEngine(page);
      },
    ],
    [
      "graphql: without a schema the explorer offers Fetch Schema and a well-formed query reads Syntax OK",
      async () => {
        await newGraphqlTab();
        assertEqual(await page.getByTestId("request-tab").last().getByTestId("tab-name").innerText(), "Untitled GraphQL", "the new tab's name");
        await page.getByTestId("gql-explorer-empty").filter({ hasText: "Click Fetch Schema to load the types" }).waitFor();
        await waitSummary("✓ Syntax OK");
        assertEqual(await action().innerText(), "Send", "the action of a query");
        assert(await page.getByText("no schema").isVisible(), "the toolbar says there is no schema");
      },
    ],
    [
      "graphql: Fetch Schema becomes Refresh Schema; the explorer lists the root types and the Schema count",
      async () => {
        await setUrl(demoUrl());
        await fetchSchema();
        const headers = await explorer().locator('[data-testid="gql-row-header"]').allTextContents();
        assertEqual(headers, ["Root types", "All types"], "the sections");
        const types = await rowNames("type");
        assertEqual(types.slice(0, 3), ["Query", "Mutation", "Subscription"], "the root types first");
        assert(!types.some((t) => t.startsWith("__")), `no introspection types: ${types}`);
        const count = await page.getByTestId("gql-type-count").innerText();
        assertEqual(await page.getByTestId("gql-explorer-count").innerText(), `${count} types`, "the explorer's count");
        assert(Number(count) > 10, `type_count ${count}`);
        await waitSummary("✓ Valid");
      },
    ],
    [
      "graphql: search lists types, then fields with their owners; a type link opens, Back returns, Insert adds the field",
      async () => {
        await search("country");
        await explorer().locator('[data-testid="gql-row-field"]').first().waitFor();
        const kinds = await explorer().locator('[data-testid^="gql-row-"]').evaluateAll((els) => els.map((e) => e.dataset.testid));
        const firstField = kinds.indexOf("gql-row-field");
        assert(firstField > 0 && kinds.slice(firstField).every((k) => k === "gql-row-field"), `types before fields: ${kinds}`);
        const types = await rowNames("type");
        assert(types.includes("Country") && types.includes("CountryFilterInput"), `types: ${types}`);
        const fieldText = (await explorer().locator('[data-testid="gql-row-field"]').allInnerTexts()).join("\n");
        assert(fieldText.includes("Query.country"), `the owner is shown: ${fieldText}`);
        assert(!fieldText.includes("__") && !types.some((t) => t.startsWith("__")), "nothing of the introspection types");
        await search("");
        await explorer().locator('[data-testid="gql-row-type"][data-name="Query"]').click();
        assertEqual(await page.getByTestId("gql-explorer-title").innerText(), "Query", "Query is open");
        await explorer().locator('[data-testid="gql-row-field"][data-name="countries"]').getByTestId("gql-type-link").filter({ hasText: "[Country!]!" }).click();
        assertEqual(await page.getByTestId("gql-explorer-title").innerText(), "Country", "the link opens Country");
        await page.getByTestId("gql-explorer-back").click();
        assertEqual(await page.getByTestId("gql-explorer-title").innerText(), "Query", "Back returns to Query");
        await page.screenshot({ path: join(outputDir, "graphql-explorer-query.png") });
        await explorer().locator('[data-testid="gql-row-field"][data-name="country"]').getByTestId("gql-type-link").filter({ hasText: /^Country$/ }).click();
        assertEqual(await page.getByTestId("gql-explorer-title").innerText(), "Country", "the field's type opens");
        await setQuery("query {\n  \n}");
        await query().press("Control+Home");
        await query().press("ArrowDown");
        await query().press("End");
        await explorer().locator('[data-testid="gql-row-field"][data-name="name"]').getByTestId("gql-insert").click();
        const text = await query().innerText();
        assert(/query \{\s*name\s*\}/.test(text), `the field was inserted: ${JSON.stringify(text)}`);
      },
    ],
    [
      "graphql: a space after { offers Query's fields and the meta fields; after a field nothing; inside {{ the variables",
      async () => {
        await setQuery("query {");
        await page.keyboard.type(" ");
        const labels = await completionLabels();
        assertEqual(
          labels,
          ["hello", "country", "countries", "continents", "continent", "todos", "search", "serverTime", "__typename", "__schema", "__type"],
          "the completions",
        );
        await page.keyboard.press("Escape");
        await setQuery("query { hello");
        // The validation of the new text runs after the editor's completion delay: once it
        // and any completion asked of the engine are answered, a list would be showing.
        await countAnswers(page);
        const validations = await asked(page, "graphql_validate");
        await page.keyboard.type(" ");
        await waitForAllAnswered(page, "graphql_validate", validations, { args: { query: "query { hello " } });
        await page.waitForFunction(() => (window.__answers.graphql_complete ?? 0) >= (window.__asked.graphql_complete ?? 0));
        await nextFrames(page);
        assertEqual(await page.locator(".cm-tooltip-autocomplete").count(), 0, "nothing after a field name");
        await setQuery('query { country(code: "{{coun');
        await page.keyboard.type("t");
        const inside = await completionLabels();
        assert(inside.includes("countryCode"), `the environment's variable: ${inside}`);
        assert(!inside.includes("country") && !inside.includes("countries"), `no schema fields inside {{: ${inside}`);
        await page.keyboard.press("Escape");
      },
    ],
    [
      "graphql: an unknown field shows a mark, the count and the line of the diagnostic",
      async () => {
        await setQuery("{ countr }");
        await waitSummary("1 error");
        await page.locator(".cm-lintRange-error").first().waitFor();
        assertEqual(
          await page.getByTestId("gql-query-diagnostics").innerText(),
          '1:3 Cannot query field "countr" on type "Query". Did you mean "country" or "countries"?',
          "the diagnostic line",
        );
        assertEqual(await page.getByTestId("gql-tab-query-errors").innerText(), "1", "the Query sub-tab's count");
      },
    ],
    [
      "graphql: the first named operation is picked and sent; picking the subscription subscribes and ends",
      async () => {
        await setQuery("query A { hello } subscription B { countdown(from: 2, intervalMs: 50) }");
        await page.getByTestId("gql-operation").waitFor();
        await page.waitForFunction(() => document.querySelector('[data-testid="gql-operation"]')?.value === "A", null);
        assertEqual(await page.getByTestId("gql-kind").innerText(), "query", "the kind pill");
        assertEqual(await action().innerText(), "Send", "a query sends");
        await action().click();
        await page.locator("#gql-response-pane").filter({ hasText: "Hello, World!" }).waitFor();
        await page.getByTestId("gql-operation").selectOption("B");
        await action().filter({ hasText: "Subscribe" }).waitFor();
        assertEqual(await page.getByTestId("gql-kind").innerText(), "subscription", "the kind pill");
        await page.getByTestId("live-status").filter({ hasText: "GraphQL subscription · Not connected" }).waitFor();
        assertEqual(await page.getByTestId("live-detail").innerText(), "Click Subscribe to run this subscription over WebSocket.", "the idle hint");
        await action().click();
        await page.getByTestId("live-status").filter({ hasText: "GraphQL subscription · Ended by the server" }).waitFor();
        const next = await page.locator('[data-testid="live-row"][data-kind="next"]').count();
        assertEqual(next, 3, "three events");
        assert((await page.locator('[data-testid="live-row"][data-kind="complete"]').count()) === 1, "the completed status");
        assertEqual(await page.getByTestId("live-reconnect").innerText(), "Subscribe again", "the reconnect action");
        assertEqual(await action().innerText(), "Subscribe", "Subscribe again after the end");
      },
    ],
    [
      "graphql: switching back to the query while a ticker runs keeps Unsubscribe, the log and the tab's dot",
      async () => {
        await setQuery("query A { hello } subscription T { ticker(intervalMs: 100) { seq } }");
        await page.waitForFunction(() => document.querySelector('[data-testid="gql-operation"]')?.value === "A", null);
        await page.getByTestId("gql-operation").selectOption("T");
        await action().filter({ hasText: "Subscribe" }).click();
        await action().filter({ hasText: "Unsubscribe" }).waitFor();
        await page.locator('[data-testid="live-row"][data-kind="next"]').first().waitFor();
        await countAnswers(page);
        const validations = await asked(page, "graphql_validate");
        await page.getByTestId("gql-operation").selectOption("A");
        await waitSummary("✓ Valid");
        // The validation of the query picked: its answer is what could end the session's Unsubscribe.
        await waitForAllAnswered(page, "graphql_validate", validations, { args: { operationName: "A" } });
        await nextFrames(page);
        assertEqual(await action().innerText(), "Unsubscribe", "the running session keeps Unsubscribe");
        assert(await page.getByTestId("live-log").isVisible(), "the log stays");
        await page.getByTestId("tab-live-connected").waitFor();
        assertEqual(await page.getByTestId("tab-live-connected").getAttribute("title"), "Subscription running", "the dot's title");
        // Once the session has closed, the selected query brings back Send and the response.
        await action().click();
        await action().filter({ hasText: "Send" }).waitFor();
        await page.locator("#gql-response-pane").filter({ hasText: "Hello, World!" }).waitFor();
        assertEqual(await page.getByTestId("tab-live-connected").count(), 0, "no dot once closed");
      },
    ],
    [
      "graphql: a wrong endpoint on refresh shows its error and completion keeps the old schema",
      async () => {
        await setUrl(`http://127.0.0.1:${await closedPort()}/graphql`);
        await page.getByTestId("gql-fetch-schema").click();
        await page.getByTestId("gql-schema-error").waitFor();
        const error = await page.getByTestId("gql-schema-error").innerText();
        assert(error.length > 0, "the error is shown");
        assertEqual(await page.getByTestId("gql-fetch-schema").innerText(), "Refresh Schema", "the schema stays loaded");
        await setQuery("query {");
        await page.keyboard.type(" ");
        const labels = await completionLabels();
        assert(labels.includes("country"), `completion still uses the schema: ${labels}`);
        await page.keyboard.press("Escape");
      },
    ],
    [
      "graphql: an SDL file of the GitHub schema lists every type, and scrolling reaches the end",
      async () => {
        const corpus = join(CORPUS, "graphql/introspection/graphql-voyager__github_introspection.json");
        const sdl = JSON.parse(execFileSync("node", [join(repoRoot, "tests/oracles/graphql_oracle.mjs"), "client-sdl", corpus], { maxBuffer: 64 << 20 }).toString());
        const file = join(work, "github.graphql");
        writeFileSync(file, sdl);
        const declared = [...sdl.matchAll(/^(?:type|interface|union|enum|input|scalar) (\w+)/gm)].map((m) => m[1]);
        await newGraphqlTab();
        await page.getByTestId("gql-tab-settings").click();
        await page.getByTestId("gql-source-sdl_file").check();
        await page.getByTestId("gql-schema-file").fill(file);
        await page.getByTestId("gql-tab-query").click();
        await fetchSchema();
        const count = Number(await page.getByTestId("gql-type-count").innerText());
        const list = page.getByTestId("gql-explorer-list");
        const seen = new Set();
        let last = -1;
        for (let i = 0; i < 2000; i++) {
          for (const name of await rowNames("type")) seen.add(name);
          const at = await list.evaluate((el) => {
            el.scrollTop += el.clientHeight;
            return el.scrollTop;
          });
          // The list draws the rows of the new position in the frames after the scroll.
          await nextFrames(page);
          if (at === last) break;
          last = at;
        }
        for (const name of await rowNames("type")) seen.add(name);
        assertEqual(seen.size, count, "every type is listed once");
        const missing = declared.filter((name) => !seen.has(name));
        assertEqual(missing, [], "the SDL's types");
        const atEnd = await list.evaluate((el) => el.scrollTop + el.clientHeight >= el.scrollHeight - 1);
        assert(atEnd, "scrolled to the end");
      },
    ],
    [
      "graphql: the palette's demo entry opens GraphQL demo · GetCountry and fetches its schema",
      async () => {
        await page.keyboard.press("Control+K");
        await page.keyboard.insertText("Open Built-in Demo GraphQL");
        const entry = page.getByText("Debug: Open Built-in Demo GraphQL API (http://localhost:45123/__debug/graphql)");
        await entry.waitFor();
        const tab = await openedTab(page, () => page.keyboard.press("Enter"));
        await page.getByTestId("gql-panel").waitFor();
        assertEqual(await tab.getByTestId("tab-name").innerText(), "GraphQL demo · GetCountry", "the tab's name");
        assert((await query().innerText()).startsWith("query GetCountry($code: ID!) {"), "the query");
        assertEqual((await page.getByTestId("gql-url").innerText()).trim(), "http://localhost:45123/__debug/graphql", "the entry's address");
        // The tab fetches its schema from the application's port, which this engine does not
        // hold (its test server has a port the system gave): that fetch ends one way or the
        // other, and then the same tab fetches from this engine's demo API.
        await page.waitForFunction(() => {
          const b = document.querySelector('[data-testid="gql-fetch-schema"]');
          return b && !b.disabled;
        }, null);
        await setUrl(demoUrl());
        await fetchSchema();
        await explorer().waitFor();
        assert((await rowNames("type")).length > 0, "the explorer lists the demo's types");
      },
    ],
    [
      "graphql: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        if (work) rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
