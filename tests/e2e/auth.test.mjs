// The auth editor in Chromium against `corvanite --serve`: a Node echo peer that answers
// with the headers it received, `oauth2-mock-server` as the token endpoint, and an
// `xdg-open` of the test's own on the PATH that records the address it is asked to open
// (the test then follows it as a browser would). Secrets need the private keyring of
// scripts/with-keyring; without it those checks skip.

import { spawnSync } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import {
  assert,
  assertEqual,
  callInPage,
  callOkInPage,
  freePort,
  haveTestKeyring,
  launchBrowser,
  outputDir,
  pollUntil,
  repoRoot,
  startHeadless,
  tempDir,
  waitForEngine,
} from "./harness.mjs";
import { startEchoPeer } from "./peers.mjs";

const requireFromUi = createRequire(join(repoRoot, "ui/package.json"));

async function startTokenServer() {
  const { OAuth2Server } = await import(requireFromUi.resolve("oauth2-mock-server"));
  const server = new OAuth2Server();
  await server.issuer.keys.generate("RS256");
  await server.start(0, "127.0.0.1");
  // Opaque access tokens that name their scope, so that tokens of two scopes differ in
  // their first characters (the preview) as well.
  let issued = 0;
  server.service.on("beforeResponse", (response, req) => {
    if (response.body.access_token) response.body.access_token = `t${++issued}-${String(req.body.scope ?? "").replace(/\s+/g, "+")}-${"x".repeat(24)}`;
  });
  return server;
}

/** A port nothing listens on now: bound, noted, closed. */
/** A folder holding an `xdg-open` that appends its argument to `opened.txt`. */
function fakeOpener() {
  const dir = tempDir("corvanite-e2e-opener-");
  const log = join(dir, "opened.txt");
  writeFileSync(join(dir, "xdg-open"), `#!/bin/sh\nprintf '%s\\n' "$1" >> "${log}"\n`);
  chmodSync(join(dir, "xdg-open"), 0o755);
  return {
    dir,
    opened: () => (existsSync(log) ? readFileSync(log, "utf8").split("\n").filter(Boolean) : []),
  };
}

/** Stores `value` as the data folder's own entry: the keychain records its owner, the data
 *  folder's id, with no collection and no file. */
function plantSecret(account, value, dataDir) {
  const dataFolder = readFileSync(join(dataDir, "data-folder-id"), "utf8").split("\n")[0];
  const out = spawnSync(
    "secret-tool",
    [
      "store",
      "--label",
      `Corvanite ${account}`,
      "xdg:schema",
      "Corvanite.SecretVault",
      "service",
      "Corvanite.SecretVault",
      "account",
      account,
      "data_folder",
      dataFolder,
      "collection",
      "",
      "file",
      "",
    ],
    { input: value, encoding: "utf8", timeout: 10000 },
  );
  if (out.status !== 0) throw new Error(`secret-tool store ${account}: ${out.stderr}`);
}

export function authTests() {
  let server;
  let browser;
  let page;
  let echo;
  let tokens;
  let opener;
  let work;
  const keyring = haveTestKeyring();

  const toast = (title) => page.getByTestId("toast").filter({ has: page.getByTestId("toast-title").getByText(title, { exact: true }) });
  const box = (name) => page.getByRole("textbox", { name, exact: true });
  const authType = () => page.getByRole("combobox", { name: "Auth type" });
  const setTemplated = async (name, text) => {
    await box(name).click();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    if (text) await page.keyboard.insertText(text);
  };
  // The text of a one-line editor, without its placeholder.
  const templatedText = (name) =>
    box(name).evaluate((el) =>
      [...el.querySelectorAll(".cm-line")]
        .map((line) => [...line.childNodes].filter((n) => !n.classList?.contains("cm-placeholder")).map((n) => n.textContent).join(""))
        .join("\n"),
    );
  const shown = (locator) => locator.count().then((n) => n > 0);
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
    await page.getByTestId("section-auth").click();
  };
  const dismissToasts = () => page.evaluate(() => document.querySelectorAll('[data-testid="toast"] button[aria-label="Dismiss notification"]').forEach((b) => b.click()));
  const oauthSettings = async ({ grant, scope, authUrl, redirect }) => {
    await authType().selectOption("oauth2");
    await page.getByRole("combobox", { name: "OAuth 2.0 grant type" }).selectOption(grant);
    await setTemplated("Access token URL", `${tokens.issuer.url}/token`);
    if (authUrl !== undefined) await setTemplated("Auth URL", authUrl);
    await setTemplated("Client ID", "e2e-client");
    await page.getByRole("textbox", { name: "Client secret" }).fill("e2e-client-secret");
    await setTemplated("Scope", scope);
    if (redirect) await box("Redirect URI").fill(redirect);
  };
  const panel = () => page.getByTestId("oauth-token-panel");

  return [
    [
      "auth: start the server, the echo peer, the token endpoint and the browser",
      async () => {
        mkdirSync(outputDir, { recursive: true });
        opener = fakeOpener();
        server = await startHeadless({ env: { ...process.env, PATH: `${opener.dir}:${process.env.PATH}` } });
        echo = await startEchoPeer();
        tokens = await startTokenServer();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
        await freshTab(`http://127.0.0.1:${echo.address().port}/whoami`);
      },
    ],
    [
      "auth: Basic sends the typed credentials; Basic → Bearer → Basic shows them again",
      async () => {
        const labels = await authType().locator("option").allInnerTexts();
        assertEqual(
          labels,
          ["Inherit auth from parent", "No Auth", "Basic Auth", "Bearer Token", "API Key", "Digest Auth", "JWT Bearer", "AWS Signature", "OAuth 2.0"],
          "scheme labels of a request",
        );
        // A tab saved nowhere inherits nothing, and says so.
        assertEqual(await authType().inputValue(), "inherit", "a new tab inherits");
        assert((await page.getByTestId("auth-card").innerText()).startsWith("Nothing above this sets auth, so no auth is sent."), "the inherit card");
        assert(!(await shown(page.getByTestId("keychain-footer"))), "no keychain footer without fields");
        await authType().selectOption("none");
        assertEqual(
          (await page.getByTestId("auth-card").innerText()).trim(),
          "This request is sent without authentication, even if a folder or the collection sets auth.",
          "the none card",
        );
        await authType().selectOption("basic");
        await page.getByTestId("keychain-footer").waitFor();
        await setTemplated("Basic username", "ann");
        await page.getByRole("textbox", { name: "Basic password" }).fill("s3cret:pw");
        await send();
        await page.getByTestId("response-tab-headers").click();
        const headers = await page.getByTestId("response-headers").innerText();
        const expected = `Basic ${Buffer.from("ann:s3cret:pw").toString("base64")}`;
        assert(headers.includes(expected), `the echo shows ${expected}:\n${headers}`);
        await authType().selectOption("bearer");
        await setTemplated("Bearer token", "tok-123");
        await authType().selectOption("basic");
        assertEqual(await templatedText("Basic username"), "ann", "username after the round trip");
        assertEqual(await page.getByRole("textbox", { name: "Basic password" }).inputValue(), "s3cret:pw", "password after the round trip");
        assertEqual(await page.getByRole("textbox", { name: "Basic password" }).getAttribute("type"), "password", "masked");
        await page.getByRole("button", { name: "Show", exact: true }).click();
        assertEqual(await page.getByRole("textbox", { name: "Basic password" }).getAttribute("type"), "text", "the eye shows it");
      },
    ],
    [
      "auth: rows follow the grant, PKCE, the JWT algorithm; exp in never stores less than 0",
      async () => {
        await authType().selectOption("oauth2");
        const grant = page.getByRole("combobox", { name: "OAuth 2.0 grant type" });
        const present = async (names) => Object.fromEntries(await Promise.all(names.map(async (n) => [n, await shown(page.getByLabel(n, { exact: true }))])));
        await grant.selectOption("implicit");
        assertEqual(
          await present(["Access token URL", "Client secret", "Client authentication", "Auth URL", "Redirect URI"]),
          { "Access token URL": false, "Client secret": false, "Client authentication": false, "Auth URL": true, "Redirect URI": true },
          "implicit rows",
        );
        await grant.selectOption("password");
        assertEqual(
          await present(["Resource owner username", "Resource owner password", "Auth URL", "Redirect URI", "PKCE method"]),
          { "Resource owner username": true, "Resource owner password": true, "Auth URL": false, "Redirect URI": false, "PKCE method": false },
          "password rows",
        );
        assert(!(await shown(page.getByText("Use PKCE"))), "no PKCE row for the password grant");
        await grant.selectOption("authorization_code");
        assert(await shown(page.getByLabel("PKCE method")), "PKCE method while Use PKCE is ticked");
        await page.getByLabel("Use PKCE").uncheck();
        assert(!(await shown(page.getByLabel("PKCE method"))), "no PKCE method once unticked");
        await page.getByLabel("Use PKCE").check();

        await authType().selectOption("jwt");
        const algorithm = page.getByRole("combobox", { name: "JWT algorithm" });
        await algorithm.selectOption("HS384");
        assert(await shown(page.getByText("Secret", { exact: true })), "HS384 shows Secret");
        assert(await shown(page.getByLabel("Secret is base64 encoded")), "HS384 shows the base64 box");
        assertEqual(await page.getByLabel("JWT signing key").evaluate((e) => e.tagName), "INPUT", "one line for a secret");
        await algorithm.selectOption("RS256");
        assert(await shown(page.getByText("Private key (PEM)", { exact: true })), "RS256 shows Private key (PEM)");
        assert(!(await shown(page.getByLabel("Secret is base64 encoded"))), "no base64 box for RS256");
        assertEqual(await page.getByLabel("JWT signing key").evaluate((e) => e.tagName), "TEXTAREA", "a text area for a PEM key");
        assert(await shown(page.getByText("PKCS#8 / PKCS#1 PEM. Stored in the OS keychain when saved.")), "the PEM hint");

        const expIn = page.getByRole("spinbutton", { name: "exp in" });
        for (const typed of ["-5", "abc"]) {
          await expIn.click();
          await page.keyboard.press("Control+A");
          await page.keyboard.type(typed);
          await page.keyboard.press("Tab");
          assertEqual(await expIn.inputValue(), "0", `exp in ${typed} shows what was stored`);
          // The editor built again from the stored auth shows the stored number.
          await authType().selectOption("basic");
          await authType().selectOption("jwt");
          assertEqual(await expIn.inputValue(), "0", `exp in ${typed} is stored as 0`);
        }
        await expIn.fill("90");
        await authType().selectOption("basic");
        await authType().selectOption("jwt");
        assertEqual(await expIn.inputValue(), "90", "a number is stored as typed");
      },
    ],
    [
      "auth: a keychain reference shows as a pill; Show, Hide and Change; a missing entry raises Secret not available",
      async () => {
        if (!keyring) return "skip";
        plantSecret("auth:e2e:bearer:token", "planted-bearer-value", server.dataDir);
        await authType().selectOption("bearer");
        await setTemplated("Bearer token", "$keychain:auth:e2e:bearer:token");
        const pill = page.getByTestId("keychain-pill");
        await pill.waitFor();
        assertEqual((await pill.innerText()).trim(), "Stored in OS keychain", "pill text");
        assertEqual(await pill.getAttribute("title"), "$keychain:auth:e2e:bearer:token", "pill title");
        await page.getByRole("button", { name: "Show", exact: true }).click();
        await page.getByTestId("revealed-secret").filter({ hasText: "planted-bearer-value" }).waitFor();
        await page.getByRole("button", { name: "Hide", exact: true }).click();
        await page.getByTestId("revealed-secret").waitFor({ state: "detached" });
        await page.getByRole("button", { name: "Change", exact: true }).click();
        await pill.waitFor({ state: "detached" });
        assertEqual(await templatedText("Bearer token"), "", "Change empties the field");

        await setTemplated("Bearer token", "$keychain:auth:e2e:missing");
        await page.getByRole("button", { name: "Show", exact: true }).click();
        const missing = toast("Secret not available");
        await missing.waitFor();
        assert((await missing.getByTestId("toast-message").innerText()).trim().length > 0, "the engine's message");
        assert(await shown(pill), "the pill stays");
        assert(!(await shown(page.getByTestId("revealed-secret"))), "nothing revealed");
        await page.getByRole("button", { name: "Change", exact: true }).click();
      },
    ],
    [
      "auth: JWT tools preview an HS256 token and verify pasted tokens",
      async () => {
        await authType().selectOption("jwt");
        await page.getByRole("combobox", { name: "JWT algorithm" }).selectOption("HS256");
        await page.getByLabel("JWT signing key").fill("e2e-signing-secret");
        await page.getByRole("textbox", { name: "JWT payload" }).fill('{"sub": ');
        await page.getByRole("button", { name: "Preview signed token" }).click();
        const failed = page.getByTestId("jwt-preview-error");
        await failed.waitFor();
        assert((await failed.innerText()).trim().length > 0, "the engine's reason for an unsignable payload");
        await page.getByRole("textbox", { name: "JWT payload" }).fill('{"sub": "e2e-user", "name": "E2E"}');
        await page.getByRole("button", { name: "Preview signed token" }).click();
        const card = page.getByTestId("jwt-preview-card");
        await card.waitFor();
        assertEqual(await card.getByTestId("jwt-signature").innerText().then((t) => t.trim()), "Signature valid", "preview signature");
        const text = await card.innerText();
        assert(text.includes("Header") && text.includes("Payload") && text.includes('"e2e-user"'), `card: ${text}`);
        const token = (await card.getByTestId("jwt-token").innerText()).trim();
        assertEqual(token.split(".").length, 3, "a signed token");

        await page.getByRole("button", { name: "Decode / verify any JWT" }).click();
        const decode = page.getByRole("button", { name: "Decode", exact: true });
        assert(await decode.isDisabled(), "Decode waits for a token");
        await page.getByRole("textbox", { name: "JWT to decode" }).fill(token);
        // The card stays from one decode to the next: each key's verdict differs from the
        // one before, so the change to the awaited verdict is the sign of the new decode.
        const verdict = async (key, awaited) => {
          await page.getByRole("textbox", { name: "Verification key" }).fill(key);
          await decode.click();
          const result = page.getByTestId("jwt-decode-card");
          await result.waitFor();
          await page
            .waitForFunction(
              (want) => {
                const pills = document.querySelectorAll('[data-testid="jwt-decode-card"] [data-testid="jwt-signature"]');
                return JSON.stringify([...pills].map((p) => p.innerText.trim())) === JSON.stringify(want);
              },
              awaited,
              { timeout: 5000 },
            )
            .catch(() => {});
          const pills = await result.getByTestId("jwt-signature").allInnerTexts();
          return pills.map((p) => p.trim());
        };
        assertEqual(await verdict("e2e-signing-secret", ["Signature valid"]), ["Signature valid"], "the right key");
        assertEqual(await verdict("another-secret", ["Signature invalid"]), ["Signature invalid"], "a wrong key");
        assertEqual(await verdict("", []), [], "no key, no pill");
      },
    ],
    [
      "auth: client credentials get, show, refresh, list and delete a token",
      async () => {
        if (!keyring) return "skip";
        await dismissToasts();
        await oauthSettings({ grant: "client_credentials", scope: "read" });
        await panel().getByText("No token yet. Send requests one automatically, or click Get New Access Token.").waitFor();
        await panel().getByRole("button", { name: "Get New Access Token" }).click();
        const received = toast("Access token received");
        await received.waitFor();
        const message = await received.getByTestId("toast-message").innerText();
        assert(/^bearer token t\d+-read-x+… stored in the OS keychain, expires .+\.$/i.test(message), `toast message: ${message}`);
        await panel().getByText("Token ready").waitFor();
        await panel().getByRole("button", { name: "Refresh" }).click();
        await toast("Token refreshed").waitFor();

        await panel().getByRole("button", { name: "Manage Tokens" }).click();
        const manager = page.getByTestId("token-manager");
        await manager.waitFor();
        const rows = manager.getByTestId("token-row");
        await rows.first().waitFor();
        assertEqual(await rows.count(), 1, "one stored token");
        const row = await rows.first().innerText();
        assert(row.includes('Request "Untitled Request"') && row.includes("Client Credentials") && row.includes("scope: read"), `row: ${row}`);
        assert(!(await rows.first().getByRole("button", { name: "Request a new token" }).isDisabled()), "client credentials can be requested again");
        await rows.first().getByRole("button", { name: "Delete token" }).click();
        const confirm = page.getByRole("alertdialog", { name: "Delete token" });
        await confirm.waitFor();
        assertEqual(
          (await confirm.getByText(/^Delete the token used by/).innerText()).trim(),
          'Delete the token used by Request "Untitled Request"? It is removed from the OS keychain.',
          "the question",
        );
        await confirm.getByRole("button", { name: "Delete", exact: true }).click();
        await manager.getByText("No OAuth 2.0 tokens yet.").waitFor();
        await page.keyboard.press("Escape");
        await manager.waitFor({ state: "detached" });
        await panel().getByText(/^No token yet\./).waitFor();
      },
    ],
    [
      "auth: two tokens differing only in scope: the panel shows the one of the editor's scope",
      async () => {
        if (!keyring) return "skip";
        await dismissToasts();
        for (const scope of ["read", "write"]) {
          await setTemplated("Scope", scope);
          await panel().getByRole("button", { name: "Get New Access Token" }).click();
          await panel().getByText("Token ready").waitFor();
        }
        const listed = await callInPage(page, "list_oauth2_tokens", {});
        assertEqual(listed.status, "ok", "list_oauth2_tokens");
        const previewOf = (scope) => listed.data.find((r) => r.scope === scope).access_token_preview;
        assert(previewOf("read") !== previewOf("write"), "two different tokens");
        await setTemplated("Scope", "read");
        await panel().getByTestId("oauth-token-preview").filter({ hasText: previewOf("read") }).waitFor();
        await setTemplated("Scope", "write");
        await panel().getByTestId("oauth-token-preview").filter({ hasText: previewOf("write") }).waitFor();
        for (const record of listed.data) await callInPage(page, "delete_oauth2_token", { key: record.key });
      },
    ],
    [
      "auth: authorization code opens the sign-in page; the token arrives; Cancel ends a waiting flow quietly; a file: URL is never opened",
      async () => {
        if (!keyring) return "skip";
        await dismissToasts();
        const redirect = `http://127.0.0.1:${await freePort()}/callback`;
        await oauthSettings({ grant: "authorization_code", scope: "openid", authUrl: `${tokens.issuer.url}/authorize`, redirect });
        await panel().getByText("No token yet. Click Get New Access Token to sign in in your browser.").waitFor();
        const before = opener.opened().length;
        await panel().getByRole("button", { name: "Get New Access Token" }).click();
        await panel().getByRole("button", { name: "Waiting…" }).waitFor();
        await pollUntil(() => opener.opened().length > before);
        const url = opener.opened()[before];
        assert(url?.startsWith(`${tokens.issuer.url}/authorize?`), `the opened address: ${url}`);
        await panel().getByTestId("oauth-flow-url").filter({ hasText: url }).waitFor();
        // The browser's part: the sign-in page redirects back to the loopback listener.
        const signIn = await fetch(url, { redirect: "manual" });
        const back = signIn.headers.get("location");
        assert(back?.startsWith(`${redirect}?`), `redirect: ${back}`);
        await fetch(back);
        await toast("Access token received").waitFor();
        await panel().getByText("Token ready").waitFor();

        await dismissToasts();
        await setTemplated("Scope", "openid profile");
        await panel().getByRole("button", { name: "Get New Access Token" }).click();
        await panel().getByRole("button", { name: "Cancel" }).click();
        // The button comes back once the flow's answer has been handled, after any toast
        // it would raise.
        await panel().getByRole("button", { name: "Get New Access Token" }).waitFor();
        assertEqual(await page.getByTestId("toast").count(), 0, "a cancelled flow raises no toast");

        const opened = opener.opened().length;
        await setTemplated("Auth URL", "file:///etc/passwd");
        await panel().getByRole("button", { name: "Get New Access Token" }).click();
        // The sign-in hands over the address; the interface refuses to open it and says so.
        const refused = toast("Open this URL in your browser");
        await refused.waitFor();
        const why = await refused.getByTestId("toast-message").getAttribute("title");
        assert(/^file:\/\/\/etc\/passwd\S* \(Only http and https addresses can be opened: .+\)$/.test(why), `refusal: ${why}`);
        await panel().getByRole("button", { name: "Cancel" }).click();
        await panel().getByRole("button", { name: "Get New Access Token" }).waitFor();
        assertEqual(opener.opened().slice(opened), [], "nothing opened for a file: address");
        assert(!opener.opened().some((u) => u.startsWith("file:")), "never a file: address");
        const listed = await callInPage(page, "list_oauth2_tokens", {});
        for (const record of listed.data ?? []) await callInPage(page, "delete_oauth2_token", { key: record.key });
      },
    ],
    [
      "auth: settings that take the token URL from the environment show the token Get New Access Token stored, and Send uses it",
      async () => {
        if (!keyring) return "skip";
        await dismissToasts();
        const envs = await callInPage(page, "list_environment_details", {});
        assertEqual(envs.status, "ok", "list_environment_details");
        const active = envs.data.find((e) => e.is_active);
        const upsert = (variables) =>
          callInPage(page, "upsert_environment", { envId: active.id, name: active.name, isActive: true, variables, color: active.color });
        const issuer = { id: "", key: "ISSUER", value: tokens.issuer.url, storage_value: tokens.issuer.url, is_secret: false, enabled: true, description: "" };
        assertEqual((await upsert([...active.variables, issuer])).status, "ok", "upsert_environment");
        try {
          // The page reads the environments again as it starts.
          await page.reload();
          await waitForEngine(page);
          await freshTab(`http://127.0.0.1:${echo.address().port}/whoami`);
          await authType().selectOption("oauth2");
          await page.getByRole("combobox", { name: "OAuth 2.0 grant type" }).selectOption("client_credentials");
          await setTemplated("Access token URL", "{{ISSUER}}/token");
          await setTemplated("Client ID", "e2e-client");
          await page.getByRole("textbox", { name: "Client secret" }).fill("e2e-client-secret");
          await setTemplated("Scope", "read");
          await panel().getByText(/^No token yet\./).waitFor();
          await panel().getByRole("button", { name: "Get New Access Token" }).click();
          await toast("Access token received").waitFor();
          await panel().getByText("Token ready").waitFor();
          const listed = await callInPage(page, "list_oauth2_tokens", {});
          assertEqual(listed.data.map((r) => r.token_url), [`${tokens.issuer.url}/token`], "the record keeps the filled-in token URL");
          const preview = (await panel().getByTestId("oauth-token-preview").innerText()).trim();
          assertEqual(preview, listed.data[0].access_token_preview, "the panel shows the stored token");
          assert(/^t\d+-read-x*…$/.test(preview) && [...preview].length === 13, `masked to its first 12 characters: ${preview}`);
          await send();
          await page.getByTestId("response-tab-headers").click();
          const headers = await page.getByTestId("response-headers").innerText();
          assert(headers.includes(`Bearer ${preview.slice(0, -1)}`), `Send used the shown token ${preview}:\n${headers}`);
          for (const record of listed.data) await callInPage(page, "delete_oauth2_token", { key: record.key });
        } finally {
          await upsert(active.variables);
        }
      },
    ],
    [
      "auth: a saved request that inherits shows the collection's scheme and name",
      async () => {
        const call = (cmd, args) => callOkInPage(page, cmd, args);
        work = tempDir("corvanite-e2e-auth-work-");
        const made = await call("create_collection", { name: "Signed API", directoryPath: join(work, "signed-api"), format: "yaml" });
        const template = (await call("list_collections", {})).find((c) => c.id !== made.id).requests[0];
        await call("set_collection_auth", { collectionId: made.id, auth: { ...template.auth, type: "digest", digest: { username: "dan", password: "" } } });
        const tab = { ...template, id: "", name: "Inherits from above", params: [], collection_id: made.id, auth: { ...template.auth, type: "inherit" } };
        await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: null });
        await page.reload();
        await waitForEngine(page);
        await page.getByRole("treeitem", { name: "Inherits from above", exact: true }).click();
        await page.getByTestId("section-auth").click();
        const card = page.getByTestId("auth-card");
        await card.waitFor();
        assertEqual(
          (await card.innerText()).replace(/\s+/g, " ").trim(),
          'Uses Digest Auth from Collection "Signed API". Lookup order: Request → Folder → Parent folders → Collection. Pick another type to override it.',
          "the inherit card",
        );
      },
    ],
    [
      "auth: the JWT preview of a saved request signs with the secret its save put in the keychain",
      async () => {
        const call = (cmd, args) => callOkInPage(page, cmd, args);
        const collections = await call("list_collections", {});
        const made = collections.find((c) => c.name === "Signed API");
        const template = collections.find((c) => c.id !== made.id).requests[0];
        const auth = { ...template.auth, type: "jwt", jwt: { ...template.auth.jwt, algorithm: "HS256", secret: "saved-jwt-secret", payload: '{"sub": "saved"}' } };
        const tab = { ...template, id: "", name: "Signs with a saved secret", params: [], collection_id: made.id, auth };
        const saved = await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: null });
        const stored = saved.requests.find((r) => r.name === "Signs with a saved secret").auth.jwt.secret;
        assert(stored.startsWith("$keychain:"), `the save keeps the secret in the keychain: ${stored}`);
        await page.reload();
        await waitForEngine(page);
        await page.getByRole("treeitem", { name: "Signs with a saved secret", exact: true }).click();
        await page.getByTestId("section-auth").click();
        await page.getByRole("button", { name: "Preview signed token" }).click();
        const card = page.getByTestId("jwt-preview-card");
        await card.waitFor();
        assertEqual(await card.getByTestId("jwt-signature").innerText().then((t) => t.trim()), "Signature valid", "preview signature");
        const token = (await card.getByTestId("jwt-token").innerText()).trim();
        const checked = await call("inspect_jwt", { token, key: "saved-jwt-secret", secretBase64: false });
        assertEqual(checked.signature_valid, true, "signed with the saved secret");
      },
    ],
    [
      "auth: a request that inherits a folder's Bearer Token shows it on the Auth section too",
      async () => {
        const call = (cmd, args) => callOkInPage(page, cmd, args);
        work ??= tempDir("corvanite-e2e-auth-work-");
        const made = await call("create_collection", { name: "Folder Auth", directoryPath: join(work, "folder-auth"), format: "yaml" });
        const template = (await call("list_collections", {})).find((c) => c.id !== made.id).requests[0];
        const folders = await call("create_folder", { collectionId: made.id, parentPath: null, name: "F1" });
        const folderPath = folders.find((c) => c.id === made.id).folders.find((f) => f.name === "F1").relative_path;
        // An empty token: the scheme is what the section shows, and no keychain is needed.
        await call("set_folder_auth", { collectionId: made.id, folderPath, auth: { ...template.auth, type: "bearer", bearer: { token: "", prefix: "Bearer" } } });
        const tab = { ...template, id: "", name: "Inherits from F1", params: [], collection_id: made.id, auth: { ...template.auth, type: "inherit" } };
        await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath });
        await page.reload();
        await waitForEngine(page);
        const request = page.getByRole("treeitem", { name: "Inherits from F1", exact: true });
        if (!(await request.isVisible())) await page.getByRole("treeitem", { name: "F1", exact: true }).click();
        await request.click();
        const section = page.getByTestId("section-auth");
        await section.click();
        const card = page.getByTestId("auth-card");
        await card.waitFor();
        assert((await card.innerText()).replace(/\s+/g, " ").startsWith('Uses Bearer Token from Folder "F1".'), "the inherit card");
        assertEqual(await section.getAttribute("title"), "Sends Bearer Token", "the section's title");
        assertEqual(await section.locator("span.rounded-full").count(), 1, "the section's dot");
      },
    ],
    [
      "auth: an unsaved tab under a collection's Basic auth shows the dot, and sends what it says",
      async () => {
        const call = (cmd, args) => callOkInPage(page, cmd, args);
        work ??= tempDir("corvanite-e2e-auth-work-");
        const made = await call("create_collection", { name: "Basic API", directoryPath: join(work, "basic-api"), format: "yaml" });
        const template = (await call("list_collections", {})).find((c) => c.id !== made.id).requests[0];
        // An empty password: the scheme is what the page shows and the send sends, and no
        // keychain is needed.
        await call("set_collection_auth", { collectionId: made.id, auth: { ...template.auth, type: "basic", basic: { username: "bob", password: "" } } });
        const url = `http://127.0.0.1:${echo.address().port}/whoami`;
        const tab = { ...template, id: "", name: "Soon deleted", url, params: [], collection_id: made.id, auth: { ...template.auth, type: "inherit" } };
        await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: null });
        await page.reload();
        await waitForEngine(page);
        await page.getByRole("treeitem", { name: "Soon deleted", exact: true }).click();
        // An edit, so that the tab stays open, unsaved, when its request is deleted.
        await page.getByTestId("request-url").click();
        await page.keyboard.press("End");
        await page.keyboard.insertText("?v=1");
        const row = page.getByTestId("tree-row").filter({ has: page.getByRole("treeitem", { name: "Soon deleted", exact: true }) });
        await row.hover();
        await row.getByRole("button", { name: "More actions for Soon deleted" }).click();
        await page.getByRole("menu", { name: "More actions for Soon deleted" }).getByRole("menuitem", { name: /^Delete/ }).first().click();
        await page.getByRole("alertdialog", { name: "Delete request" }).getByRole("button", { name: "Delete", exact: true }).click();
        await page.getByRole("treeitem", { name: "Soon deleted", exact: true }).waitFor({ state: "detached" });
        await page.getByText("Not saved", { exact: true }).waitFor();

        const section = page.getByTestId("section-auth");
        await section.click();
        const card = page.getByTestId("auth-card");
        await card.waitFor();
        assert((await card.innerText()).replace(/\s+/g, " ").startsWith('Uses Basic Auth from Collection "Basic API".'), `the inherit card: ${await card.innerText()}`);
        assertEqual(await section.getAttribute("title"), "Sends Basic Auth", "the section's title");
        assertEqual(await section.locator("span.rounded-full").count(), 1, "the section's dot");
        await send();
        await page.getByTestId("response-tab-headers").click();
        const headers = await page.getByTestId("response-headers").innerText();
        const expected = `Basic ${Buffer.from("bob:").toString("base64")}`;
        assert(headers.includes(expected), `the echo shows ${expected}:\n${headers}`);
      },
    ],
    [
      "auth: stop",
      async () => {
        await browser?.close();
        await server?.stop();
        echo?.close();
        await tokens?.stop();
        for (const dir of [opener?.dir, work]) if (dir) rmSync(dir, { recursive: true, force: true });
      },
    ],
  ];
}

/** Only these checks: `scripts/with-keyring node tests/e2e/auth.test.mjs`. */
if (import.meta.url === `file://${process.argv[1]}`) {
  const { runTests } = await import("./harness.mjs");
  process.exit((await runTests(authTests())) ? 1 : 0);
}
