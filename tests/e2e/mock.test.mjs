// The Mock Servers section driven in Chromium against `corvanite --serve`, with curl as the
// client: the empty section, a server made from scratch and its routes answering, the port
// checks, the collection and OpenAPI sources and their routes, a start that
// fails on a held port, the Settings tab, and deleting the last server.

import { execFileSync, spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { answerPluginCalls, assert, assertEqual, callInPage, launchBrowser, pollUntil, startHeadless, tempDir, waitForEngine, withEnginePage } from "./harness.mjs";
import { CORPUS } from "./import_export.test.mjs";

const PETSTORE = join(CORPUS, "openapi/oai-spec__examples_v2.0_json_petstore-expanded.json");

/** curl's status line, headers and body; `-s -i`, never through a proxy. */
function curl(args, { allowFail = false } = {}) {
  try {
    return execFileSync("curl", ["-s", "-i", "--noproxy", "*", "--max-time", "10", ...args], { encoding: "utf8", timeout: 20000 });
  } catch (error) {
    if (allowFail) return null;
    throw error;
  }
}

const statusOf = (answer) => Number(/^HTTP\/[\d.]+ (\d+)/.exec(answer ?? "")?.[1]);
const bodyOf = (answer) => answer.slice(answer.indexOf("\r\n\r\n") + 4);

/** A python3 process holding a loopback port. Resolves to { port, stop() }. */
function holdPort() {
  const script = "import socket,sys\ns=socket.socket()\ns.bind(('127.0.0.1',0))\ns.listen()\nprint(s.getsockname()[1],flush=True)\nsys.stdin.read()";
  const child = spawn("python3", ["-c", script], { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve) => child.stdout.once("data", (chunk) => resolve({ port: Number(String(chunk).trim()), stop: () => child.kill() })));
}

export function mockTests() {
  let server;
  let browser;
  let page;
  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const servers = async () => (await callInPage(page, "mock_list_servers")).data;
  const createPage = () => page.getByTestId("mock-create-page");
  const serverRow = (name) => page.getByTestId("mock-server-row").filter({ has: page.getByTestId("mock-server-row-name").getByText(name, { exact: true }) });
  const pill = () => page.getByTestId("mock-status-pill");
  const openCreatePage = async () => {
    if (await createPage().isVisible()) return;
    await page.getByRole("button", { name: "New mock server" }).first().click();
    await createPage().waitFor();
  };
  const submitCreate = () => createPage().getByTestId("mock-create-submit").click();

  return [
    [
      "mock: with no servers the section shows the create page without Cancel and the sidebar's introduction",
      async () => {
        server = await startHeadless();
        browser = await launchBrowser();
        await browser.context.addInitScript(answerPluginCalls);
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        await page.locator("body").press("Alt+7");
        await createPage().waitFor();
        await page.getByTestId("mock-sidebar-intro").getByText("A mock server is a fake API on your machine.", { exact: false }).waitFor();
        assert(await page.getByTestId("mock-sidebar-intro").getByRole("button", { name: "Create a mock server" }).isVisible(), "the introduction's button");
        assertEqual(await createPage().getByRole("button", { name: "Cancel" }).count(), 0, "no Cancel without servers");
        assertEqual(await createPage().getByTestId("mock-create-name").getAttribute("placeholder"), "My mock server", "the first server's placeholder");
      },
    ],
    [
      "mock: port texts that are no port are refused and create nothing",
      async () => {
        const before = await servers();
        for (const text of ["0", "65536", "8080.5"]) {
          await createPage().getByTestId("mock-create-port").fill(text);
          await submitCreate();
          await toast("New mock server").getByText("The port must be a number from 1 to 65535, or empty to pick one.").waitFor();
          await dismissToasts();
        }
        assertEqual((await servers()).length, before.length, "no server made");
        await createPage().getByTestId("mock-create-port").fill("");
      },
    ],
    [
      "mock: a starter row's Path, Status and Response body keep the focus and every key typed into them, one key at a time",
      async () => {
        const rows = createPage().getByTestId("mock-starter-row");
        const before = await rows.count();
        await createPage().getByRole("button", { name: "Add a row" }).click();
        assert(await pollUntil(async () => (await rows.count()) === before + 1), "the added row");
        const row = rows.nth(before);
        for (const [label, text] of [
          ["Path", "/orders/:id"],
          ["Status", "404"],
          ["Response body", '{"id": "{{request.path.id}}"}'],
        ]) {
          const field = row.getByLabel(label, { exact: true });
          await field.click();
          await page.keyboard.press("Control+A");
          await page.keyboard.press("Delete");
          // Each key is its own input event, as a person types.
          for (const key of text) await page.keyboard.type(key);
          assertEqual(await field.inputValue(), text, `the ${label} typed key by key`);
          assert(await field.evaluate((el) => el === document.activeElement), `the ${label} field keeps the focus`);
        }
        await row.getByRole("button", { name: "Remove" }).click();
        assert(await pollUntil(async () => (await rows.count()) === before), "the row removed");
        assertEqual(await rows.nth(0).getByLabel("Path", { exact: true }).inputValue(), "/users", "the first starter row stays");
      },
    ],
    [
      "mock: from scratch makes a live server on a port the system picked whose starter routes answer",
      async () => {
        await submitCreate();
        const created = toast('Mock server "My mock server" created');
        await created.waitFor();
        const message = await created.getByTestId("toast-message").innerText();
        const match = /^3 routes · live at http:\/\/127\.0\.0\.1:(\d+)$/.exec(message);
        assert(match, `the created message: ${message}`);
        const base = `http://127.0.0.1:${match[1]}`;
        await page.getByTestId("mock-server-page").waitFor();
        await pill().getByText("Running").waitFor();
        assertEqual(await page.getByTestId("mock-server-url").innerText(), base, "the page's URL");
        const one = curl([`${base}/users/7`]);
        assertEqual(statusOf(one), 200, "GET /users/7");
        assert(/"id":\s*"7"/.test(bodyOf(one)), `the id echoed: ${bodyOf(one)}`);
        const made = curl(["-X", "POST", "-H", "Content-Type: application/json", "--data", '{"name":"Ada"}', `${base}/users`]);
        assertEqual(statusOf(made), 201, "POST /users");
        assert(bodyOf(made).includes('"Ada"'), `the name echoed: ${bodyOf(made)}`);
        await serverRow("My mock server").waitFor();
        await pollUntil(async () => (await serverRow("My mock server").getByTestId("mock-server-row-line").innerText()).includes("2 calls"));
        await dismissToasts();
      },
    ],
    [
      "mock: twenty calls in one burst cost one route reload and one list reload",
      async () => {
        const made = (await servers()).find((s) => s.config.name === "My mock server");
        const count = (cmd) => page.evaluate((cmd) => window.__commandCalls.filter((c) => c === cmd).length, cmd);
        const before = { routes: await count("mock_list_routes"), servers: await count("mock_list_servers") };
        // One curl, one kept-alive connection: the twenty calls take a few milliseconds.
        curl(Array.from({ length: 20 }, () => `${made.base_url}/users`));
        await pollUntil(async () => (await count("mock_list_servers")) > before.servers);
        await pollUntil(async () => (await serverRow("My mock server").getByTestId("mock-server-row-line").innerText()).includes("22 calls"));
        assertEqual((await count("mock_list_routes")) - before.routes, 1, "route reloads");
        assertEqual((await count("mock_list_servers")) - before.servers, 1, "list reloads");
      },
    ],
    [
      "mock: after a stop and a start the header's call count and the Call log tab agree; a reflected Origin sends Vary",
      async () => {
        const made = (await servers()).find((s) => s.config.name === "My mock server");
        await serverRow("My mock server").click();
        const toggle = page.getByTestId("mock-server-toggle");
        await pill().getByText("Running").waitFor();
        await toggle.click();
        await pill().getByText("Stopped").waitFor();
        await toggle.click();
        await pill().getByText("Running").waitFor();
        await page.getByTestId("mock-tab-log").getByText("Call log (22)", { exact: true }).waitFor();
        await page.getByTestId("mock-server-calls").getByText(/· 22 calls$/).waitFor();
        // A CORS answer that names the asking origin says that it varies by origin.
        const reflected = curl(["-H", "Origin: http://app.test", `${made.base_url}/users`]).toLowerCase();
        assert(reflected.includes("access-control-allow-origin: http://app.test") && reflected.includes("vary: origin"), `the CORS headers of ${reflected}`);
        const star = curl([`${made.base_url}/users`]).toLowerCase();
        assert(star.includes("access-control-allow-origin: *") && !star.includes("vary: origin"), `no Vary without an Origin: ${star}`);
        await page.getByTestId("mock-tab-log").getByText("Call log (24)", { exact: true }).waitFor();
        await page.getByTestId("mock-server-calls").getByText(/· 24 calls$/).waitFor();
        // The tab counts the rows the filter leaves; the header keeps counting every call.
        await page.getByTestId("mock-tab-log").click();
        const filter = page.getByRole("textbox", { name: "Filter the call log" });
        for (const [typed, label] of [["no-such-path", "Call log (0)"], ["", "Call log (24)"]]) {
          await filter.fill(typed);
          await page.getByTestId("mock-tab-log").getByText(label, { exact: true }).waitFor();
          await page.getByTestId("mock-server-calls").getByText(/· 24 calls$/).waitFor();
        }
        await page.getByTestId("mock-tab-routes").click();
      },
    ],
    [
      "mock: an OpenAPI file makes the petstore's four routes under its base path; the demo collection makes a placeholder route",
      async () => {
        await openCreatePage();
        assert(await createPage().getByRole("button", { name: "Cancel" }).first().isVisible(), "Cancel once a server exists");
        assertEqual(await createPage().getByTestId("mock-create-name").getAttribute("placeholder"), "Mock server 2", "the second server's placeholder");
        const count = (await servers()).length;

        await createPage().getByTestId("mock-source-openapi").click();
        assert(await createPage().getByTestId("mock-create-submit").isDisabled(), "no file, no create");
        await page.evaluate((path) => window.__dialogAnswers.push(path), PETSTORE);
        await createPage().getByTestId("mock-openapi-choose").click();
        await createPage().getByTestId("mock-openapi-path").getByText(PETSTORE).waitFor();
        const picker = await page.evaluate(() => window.__dialogCalls.at(-1).options);
        assertEqual(picker.title, "Choose an OpenAPI / Swagger file", "the picker's title");
        assertEqual(JSON.stringify(picker.filters), JSON.stringify([{ name: "OpenAPI / Swagger", extensions: ["yaml", "yml", "json"] }]), "the picker's filter");
        await submitCreate();
        const petstore = toast('Mock server "Swagger Petstore" created');
        await petstore.waitFor();
        assert(/^4 routes · live at http:\/\/127\.0\.0\.1:\d+$/.test(await petstore.getByTestId("toast-message").innerText()), "the petstore's routes and URL");
        await toast("Swagger Petstore").getByText("Routes are served under the spec's base path /api.").waitFor();
        const pets = (await servers()).find((s) => s.config.name === "Swagger Petstore");
        const petRoutes = (await callInPage(page, "mock_list_routes", { serverId: pets.config.id })).data;
        assertEqual(petRoutes.map((r) => `${r.method} ${r.path}`).sort().join(", "), "DELETE /api/pets/{id}, GET /api/pets, GET /api/pets/{id}, POST /api/pets", "the petstore's routes");
        await page.getByTestId("mock-route-row").nth(3).waitFor();
        assertEqual(statusOf(curl([`${pets.base_url}/api/pets/12`])), 200, "GET /api/pets/12");
        await dismissToasts();

        await openCreatePage();
        await createPage().getByTestId("mock-source-collection").click();
        await createPage().getByRole("combobox", { name: "Collection", exact: true }).waitFor();
        assertEqual(await createPage().getByTestId("mock-create-name").getAttribute("placeholder"), "Core Echo API", "the collection's name as placeholder");
        await submitCreate();
        const echo = toast('Mock server "Core Echo API" created');
        await echo.waitFor();
        assert((await echo.getByTestId("toast-message").innerText()).startsWith("1 route · live at "), "one route for the one request");
        await toast("Core Echo API").getByText("were never sent, so they answer a placeholder JSON", { exact: false }).waitFor();
        const made = (await servers()).find((s) => s.config.name === "Core Echo API");
        assert(made.config.collection_id, "the server remembers its collection");
        const placeholder = curl([`${made.base_url}/get`]);
        assertEqual(statusOf(placeholder), 200, "GET /get");
        assert(JSON.parse(bodyOf(placeholder)) !== null, `a placeholder JSON: ${bodyOf(placeholder)}`);
        assertEqual((await servers()).length, count + 2, "two servers made");
        await dismissToasts();
      },
    ],
    [
      "mock: a port held by another process fails the start with the engine's words; Start after freeing it runs",
      async () => {
        const held = await holdPort();
        try {
          await openCreatePage();
          await createPage().getByTestId("mock-source-scratch").click();
          await createPage().getByTestId("mock-create-name").fill("Held port");
          await createPage().getByTestId("mock-create-port").fill(String(held.port));
          await submitCreate();
          const failed = toast("Held port did not start");
          await failed.waitFor();
          assert((await failed.getByTestId("toast-message").innerText()).length > 0, "the engine's text");
          await pill().getByText("Not running").waitFor();
          assert((await page.getByTestId("mock-server-error").innerText()).length > 0, "the error on the page");
        } finally {
          held.stop();
        }
        await dismissToasts();
        await page.getByTestId("mock-server-toggle").click();
        await pill().getByText("Running").waitFor();
      },
    ],
    [
      "mock: Settings saves a new port that answers instead of the old one; Discard puts the fields back; CORS off lets a preflight reach the routes",
      async () => {
        await serverRow("My mock server").click();
        await page.getByTestId("mock-tab-settings").click();
        const settings = page.getByTestId("mock-settings");
        await settings.waitFor();
        const old = (await servers()).find((s) => s.config.name === "My mock server");
        assert(old.running, "the first server runs");
        const portField = settings.getByTestId("mock-settings-port");
        await settings.getByTestId("mock-settings-name").fill("Renamed");
        assert(await settings.getByTestId("mock-settings-discard").isEnabled(), "a change enables Discard");
        await settings.getByTestId("mock-settings-discard").click();
        assertEqual(await settings.getByTestId("mock-settings-name").inputValue(), "My mock server", "Discard restores the name");
        assert(await settings.getByTestId("mock-settings-save").isDisabled(), "nothing to save");

        const fresh = await holdPort();
        const newPort = fresh.port;
        fresh.stop();
        await pollUntil(() => curl([`http://127.0.0.1:${newPort}/users`], { allowFail: true }) === null);
        await portField.fill(String(newPort));
        await settings.getByTestId("mock-settings-save").click();
        await toast("Saved").getByText("My mock server settings updated.").waitFor();
        await pollUntil(() => statusOf(curl([`http://127.0.0.1:${newPort}/users`], { allowFail: true })) === 200);
        assertEqual(curl([`http://127.0.0.1:${old.config.port}/users`], { allowFail: true }), null, "the old port no longer answers");

        const preflight = () =>
          curl(["-X", "OPTIONS", "-H", "Origin: http://example.test", "-H", "Access-Control-Request-Method: GET", `http://127.0.0.1:${newPort}/users`], { allowFail: true });
        const withCors = preflight();
        assert(/access-control-allow-origin/i.test(withCors ?? ""), `CORS answers the preflight: ${withCors}`);
        await settings.getByTestId("mock-settings-cors").uncheck();
        await settings.getByTestId("mock-settings-save").click();
        await pollUntil(async () => (await servers()).find((s) => s.config.id === old.config.id).config.cors === false);
        const withoutCors = preflight();
        assert(!/access-control-allow-origin/i.test(withoutCors ?? ""), `the preflight reaches the routes: ${withoutCors}`);
        await dismissToasts();
      },
    ],
    [
      "mock: Settings adds a collection twice without duplicates, syncs it, and adds an OpenAPI file",
      async () => {
        const mine = (await servers()).find((s) => s.config.name === "My mock server");
        const routes = async () => (await callInPage(page, "mock_list_routes", { serverId: mine.config.id })).data;
        const before = (await routes()).length;
        await serverRow("My mock server").click();
        await page.getByTestId("mock-tab-settings").click();
        const settings = page.getByTestId("mock-settings");
        await settings.waitFor();
        assertEqual(await settings.getByTestId("mock-settings-sync").count(), 0, "no Sync before a collection");
        for (const message of ["1 route added.", "1 route added, 1 replaced."]) {
          await settings.getByTestId("mock-settings-add-collection").click();
          await toast("Routes from Core Echo API").getByText(message, { exact: true }).waitFor();
          await dismissToasts();
        }
        const afterTwice = await routes();
        assertEqual(afterTwice.length, before + 1, "the second import replaced the first one's route");
        assertEqual(afterTwice.filter((r) => r.path === "/get").length, 1, "one /get route");
        await settings.getByText("Made from Core Echo API.", { exact: false }).waitFor();
        await settings.getByTestId("mock-settings-sync").click();
        await toast("Routes from Core Echo API").getByText("1 route added, 1 replaced.", { exact: true }).waitFor();
        await dismissToasts();

        await page.evaluate((path) => window.__dialogAnswers.push(path), PETSTORE);
        await settings.getByTestId("mock-settings-add-openapi").click();
        await toast("Routes from Swagger Petstore").getByText("4 routes added.", { exact: true }).waitFor();
        await toast("Swagger Petstore").getByText("Routes are served under the spec's base path /api.").waitFor();
        assertEqual((await routes()).length, before + 5, "the petstore's four routes beside the others");
        await page.getByTestId("mock-tab-routes").getByText(`Routes (${before + 5})`).waitFor();
        assertEqual(statusOf(curl([`http://127.0.0.1:${(await servers()).find((s) => s.config.id === mine.config.id).config.port}/api/pets`])), 200, "GET /api/pets");
        await dismissToasts();
      },
    ],
    [
      "mock: the sidebar's delete names the base URL; deleting the last server from Settings opens the create page",
      async () => {
        const all = await servers();
        const asked = [];
        page.on("dialog", (dialog) => {
          asked.push(dialog.message());
          void dialog.accept();
        });
        const keep = all.find((s) => s.config.name === "My mock server");
        for (const other of all.filter((s) => s.config.id !== keep.config.id)) {
          const row = serverRow(other.config.name);
          await row.hover();
          await row.getByRole("button", { name: "Mock server actions" }).click();
          await page.getByRole("menuitem", { name: "Delete mock server" }).click();
          const confirm = page.getByTestId("confirm-dialog");
          await confirm.waitFor();
          assert((await confirm.innerText()).includes(`${other.base_url} stops answering.`), "the confirmation names the URL");
          await confirm.getByRole("button", { name: "Delete", exact: true }).click();
          await row.waitFor({ state: "detached" });
        }
        await serverRow("My mock server").click();
        await page.getByTestId("mock-tab-settings").click();
        await page.getByTestId("mock-settings-delete").click();
        const confirm = page.getByTestId("confirm-dialog");
        await confirm.waitFor();
        assert(!(await confirm.innerText()).includes("stops answering"), "the Settings confirmation leaves the URL out");
        await confirm.getByRole("button", { name: "Delete", exact: true }).click();
        await createPage().waitFor();
        assertEqual((await servers()).length, 0, "no server left");
        assertEqual(asked.length, 0, "the page's own confirmation, not the browser's");
      },
    ],
    [
      "mock: close the browser and the server",
      async () => {
        await browser?.close();
        await server?.stop();
      },
    ],
    [
      "mock: a server left running answers after --serve restarts on the same data, before any page opens",
      async () => {
        const dataDir = tempDir("corvanite-e2e-mock-restart-");
        try {
          const routes = [{ id: "", name: "Hello", enabled: true, method: "GET", path: "/hello", responses: [{ id: "rs-1", name: "OK", status: 200, headers: [], body: '{"back":true}', delay_ms: 0 }], rules: [], default_response_id: "rs-1", script: "", origin: "manual", origin_label: "", origin_id: null, hits: 0 }];
          const port = await withEnginePage(dataDir, async ({ call }) => {
            const made = await call("mock_create_server", { draft: { name: "Left running", port: null, delay_ms: 0, source: { kind: "blank", routes }, start: true } });
            assert(made.server.running, "the server runs before the restart");
            const stopped = await call("mock_create_server", { draft: { name: "Stopped", port: null, delay_ms: 0, source: { kind: "blank", routes }, start: false } });
            assert(!stopped.server.running, "the second server was never started");
            return made.server.config.port;
          });
          assertEqual(curl([`http://127.0.0.1:${port}/hello`], { allowFail: true }), null, "nothing answers while Corvanite is down");
          const again = await startHeadless({ dataDir });
          try {
            // No browser: --serve announces its address once the servers left running listen.
            const answer = curl([`http://127.0.0.1:${port}/hello`]);
            assertEqual(statusOf(answer), 200, `the status of ${answer}`);
            assertEqual(bodyOf(answer), '{"back":true}', "the route's body");
          } finally {
            await again.stop();
          }
        } finally {
          rmSync(dataDir, { recursive: true, force: true });
        }
      },
    ],
  ];
}
