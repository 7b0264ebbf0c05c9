// Shared pieces of the browser tests: the corvanite process in headless mode with a
// data directory of its own, Debian's Chromium through playwright-core, a small runner.

import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const corvaniteBin = process.env.CORVANITE_BIN ?? join(repoRoot, "build/default/corvanite");
export const outputDir = process.env.CORVANITE_E2E_OUT ?? join(repoRoot, "build/default/e2e");

// playwright-core lives with the interface's npm packages; it never downloads a browser.
const requireFromUi = createRequire(join(repoRoot, "ui/package.json"));
export const { chromium } = requireFromUi("playwright-core");

export const CHROMIUM_FLAGS = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

/** The one bound on a wait of a check (a node to render, an engine answer, a process to
 *  start): long enough that only a hang reaches it, as the checks run on loaded machines
 *  (CI on two CPUs beside other work), where an answer can take many seconds. A pass never
 *  waits for it. */
export const WAIT_MS = 90000;

/** The bound on one check: room for a few of its waits to be slow. */
export const CHECK_MS = 4 * WAIT_MS;

export function tempDir(prefix) {
  return mkdtempSync(join(tmpdir(), prefix));
}

/** A loopback port that nothing listens on at the moment of asking. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const probe = createServer();
    probe.once("error", reject);
    probe.listen(0, "127.0.0.1", () => {
      const { port } = probe.address();
      probe.close(() => resolve(port));
    });
  });
}

/** Resolves when `pattern` matches the process's output; rejects after `ms`. */
function waitForOutput(child, pattern, ms) {
  return new Promise((resolveMatch, reject) => {
    let text = "";
    const timer = setTimeout(() => reject(new Error(`no ${pattern} within ${ms} ms; output:\n${text}`)), ms);
    const onData = (chunk) => {
      text += chunk.toString();
      const match = pattern.exec(text);
      if (match) {
        clearTimeout(timer);
        resolveMatch(match);
      }
    };
    child.stdout.on("data", onData);
    child.stderr.on("data", onData);
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`corvanite exited with ${code} before ${pattern}; output:\n${text}`));
    });
  });
}

/** Starts `corvanite --serve` on port 0 with a fresh data directory, and its built-in
 *  test server on a free port of its own (reported as `testServerPort`), so that two
 *  test runs on one machine never collide; `testServerPort` asks for a given port instead.
 *  `env` replaces the process's environment. */
export async function startHeadless({ dataDir: givenDataDir, env, testServerPort = 0 } = {}) {
  // A data directory the caller gives outlives the process; a fresh one goes with it.
  const dataDir = givenDataDir ?? tempDir("corvanite-e2e-data-");
  const child = spawn(corvaniteBin, ["--serve", "--data-dir", dataDir, "--test-server-port", String(testServerPort)], {
    stdio: ["ignore", "pipe", "pipe"],
    env: env ?? process.env,
  });
  const match = await waitForOutput(
    child,
    /Built-in test server at http:\/\/127\.0\.0\.1:(\d+)\n[\s\S]*?(http:\/\/127\.0\.0\.1:(\d+))\/#token=([0-9a-f]{64})/,
    WAIT_MS,
  );
  return {
    dataDir,
    origin: match[2],
    port: Number(match[3]),
    token: match[4],
    url: `${match[2]}/#token=${match[4]}`,
    testServerPort: Number(match[1]),
    async stop() {
      if (child.exitCode === null) {
        const exited = new Promise((r) => child.once("exit", r));
        child.kill("SIGTERM");
        await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
        if (child.exitCode === null) child.kill("SIGKILL");
      }
      if (!givenDataDir) rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** A Chromium with a fresh profile folder. */
export async function launchBrowser(contextOptions = {}) {
  const profile = tempDir("corvanite-e2e-profile-");
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: process.env.CORVANITE_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: CHROMIUM_FLAGS,
    viewport: { width: 1280, height: 800 },
    ...contextOptions,
  });
  // Every wait and action of a check's pages is bounded by the one deadline.
  context.setDefaultTimeout(WAIT_MS);
  return {
    context,
    async close() {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

export function assert(condition, message) {
  if (!condition) throw new Error(message);
}

export function assertEqual(actual, expected, what) {
  const a = JSON.stringify(actual);
  const e = JSON.stringify(expected);
  if (a !== e) throw new Error(`${what}: expected ${e}, got ${a}`);
}

/** Runs named tests in order, each with a time limit; prints one line per test and a
 *  closing "e2e: N passed, N failed" line. Returns the number of failures. */
export async function runTests(tests, { limitMs = CHECK_MS, label = "e2e" } = {}) {
  let passed = 0;
  let failed = 0;
  let skipped = 0;
  // CORVANITE_E2E_MATCH (a regular expression) runs only the checks whose names it matches.
  const match = process.env.CORVANITE_E2E_MATCH ? new RegExp(process.env.CORVANITE_E2E_MATCH) : null;
  for (const [name, fn] of tests) {
    if (match && !match.test(name)) continue;
    const started = Date.now();
    try {
      const result = await Promise.race([
        fn(),
        new Promise((_, reject) => setTimeout(() => reject(new Error(`timed out after ${limitMs} ms`)), limitMs)),
      ]);
      if (result === "skip") {
        skipped += 1;
        console.log(`skip ${name}`);
      } else {
        passed += 1;
        console.log(`ok   ${name} (${Date.now() - started} ms)`);
      }
    } catch (error) {
      failed += 1;
      console.log(`FAIL ${name}\n     ${String(error?.stack ?? error).split("\n").join("\n     ")}`);
    }
  }
  console.log(`${label}: ${passed} passed, ${failed} failed${skipped ? `, ${skipped} skipped` : ""}`);
  return failed;
}

/** Calls an engine command from inside the page, through the page's own bridge. */
export async function callInPage(page, cmd, args) {
  return page.evaluate(
    async ([cmd, args]) => {
      try {
        return { status: "ok", data: await window.__CORVANITE_BRIDGE__.invoke(cmd, args) };
      } catch (reason) {
        return reason instanceof Error ? { thrown: reason.message } : { status: "error", error: reason };
      }
    },
    [cmd, args],
  );
}

/** Calls an engine command from inside the page and answers its data; an error fails the
 *  check, naming the command. */
export async function callOkInPage(page, cmd, args) {
  const reply = await callInPage(page, cmd, args);
  assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply.error ?? reply.thrown)}`);
  return reply.data;
}

/** Counts, in the page, the engine's answers (errors too) to each command, so that a check
 *  can wait for the work a step starts to be done: `window.__answers[cmd]`, the calls
 *  asked: `window.__asked[cmd]`, and the arguments of the last: `window.__lastArgs[cmd]`.
 *  Call it again after a reload. */
export async function countAnswers(page) {
  await page.evaluate(() => {
    const bridge = window.__CORVANITE_BRIDGE__;
    if (bridge.__countsAnswers) return;
    const invoke = bridge.invoke.bind(bridge);
    window.__answers = {};
    window.__asked = {};
    window.__lastArgs = {};
    bridge.invoke = (cmd, args) => {
      window.__asked[cmd] = (window.__asked[cmd] ?? 0) + 1;
      window.__lastArgs[cmd] = args;
      return invoke(cmd, args).finally(() => {
        window.__answers[cmd] = (window.__answers[cmd] ?? 0) + 1;
      });
    };
    bridge.__countsAnswers = true;
  });
}

/** How many answers to `cmd` the page has had since `countAnswers`. */
export async function answers(page, cmd) {
  return page.evaluate((cmd) => window.__answers?.[cmd] ?? 0, cmd);
}

/** How many calls of `cmd` the page has asked since `countAnswers`. */
export async function asked(page, cmd) {
  return page.evaluate((cmd) => window.__asked?.[cmd] ?? 0, cmd);
}

/** Waits until the page has had more than `seen` answers to `cmd`. */
export async function waitForAnswer(page, cmd, seen, timeout = WAIT_MS) {
  await page.waitForFunction(([cmd, seen]) => (window.__answers?.[cmd] ?? 0) > seen, [cmd, seen], { timeout });
}

/** Waits until the page has asked more than `seen` calls of `cmd`, the last of them with
 *  the fields of `args`, and has had the answers to all of them: the work a step set going
 *  (after a debounce, say) is done. */
export async function waitForAllAnswered(page, cmd, seen, { args = {}, timeout = WAIT_MS } = {}) {
  await page.waitForFunction(
    ([cmd, seen, args]) => {
      const calls = window.__asked?.[cmd] ?? 0;
      const last = window.__lastArgs?.[cmd] ?? {};
      const matches = Object.entries(args).every(([key, value]) => JSON.stringify(last[key]) === JSON.stringify(value));
      return calls > seen && matches && (window.__answers?.[cmd] ?? 0) >= calls;
    },
    [cmd, seen, args],
    { timeout },
  );
}

/** Runs a command of the global palette: opens it with Ctrl+K, fills its search field
 *  (the palette may open a moment after the key, so nothing is typed before it is there)
 *  and takes the first row whose title starts with `title`. */
export async function runPaletteCommand(page, title) {
  await page.keyboard.press("Control+k");
  await page.getByLabel("Search commands").fill(title);
  const escaped = title.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
  await page.getByRole("option", { name: new RegExp(`^${escaped}`) }).first().click();
}

/** Waits until the page has drawn two more frames: what the last step changed is laid out
 *  and painted, and work it queued for the next frame has run. */
export async function nextFrames(page) {
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
}

/** Checks `holds()` (which may be async) every `step` ms until it is true or `timeout`
 *  passes; answers whether it held. For state outside the page (files, processes). */
export async function pollUntil(holds, { timeout = WAIT_MS, step = 50 } = {}) {
  const deadline = Date.now() + timeout;
  for (;;) {
    if (await holds()) return true;
    if (Date.now() >= deadline) return false;
    await new Promise((r) => setTimeout(r, step));
  }
}

/** Waits until the page's engine status says the engine is healthy. */
export async function waitForEngine(page) {
  await page.getByTestId("engine-status").filter({ hasText: "Engine: Healthy" }).waitFor();
}

/** Runs `open` (the click or keys that open a request tab) and resolves to the tab it opened,
 *  once the tab strip holds one tab more and its last tab is the selected one. A panel of the
 *  new tab's kind may already be on the page, shown by the tab that was selected before. */
export async function openedTab(page, open) {
  const before = await page.getByTestId("request-tab").count();
  await open();
  await page.waitForFunction((n) => {
    const tabs = document.querySelectorAll('[data-testid="request-tab"]');
    return tabs.length === n + 1 && tabs[n].getAttribute("aria-selected") === "true";
  }, before);
  return page.getByTestId("request-tab").last();
}

/** Starts `corvanite --serve` and a browser, and opens the served interface once its engine is healthy. */
export async function openEnginePage(options) {
  const server = await startHeadless(options);
  const browser = await launchBrowser();
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await waitForEngine(page);
  return { server, browser, page };
}

/** Runs `fill({ call, page, server })` in a page of `corvanite --serve` on `dataDir`, once
 *  the engine is healthy; `call(cmd, args)` answers the command's data and fails the check
 *  on an error. Resolves with what `fill` does; the page and the engine stop after it. */
export async function withEnginePage(dataDir, fill) {
  const { server, browser, page } = await openEnginePage({ dataDir });
  try {
    const call = (cmd, args) => callOkInPage(page, cmd, args);
    return await fill({ call, page, server });
  } finally {
    await browser.close();
    await server.stop();
  }
}

/** Whether the run has the private keyring of scripts/with-keyring (secrets need it). */
export function haveTestKeyring() {
  return process.env.CORVANITE_TEST_KEYRING === "1";
}

/** A page init script (`context.addInitScript(answerPluginCalls)`) standing in for the
 *  desktop's dialogs, which the headless bridge does not have:
 *  - `plugin:dialog|open` and `plugin:dialog|save` are answered from the queue
 *    `window.__dialogAnswers`: a path, a list of paths, null, or `{ reject: text }` for a
 *    dialog call that fails with that text; an empty queue answers null;
 *  - `plugin:dialog|message` is answered from `window.__messageAnswers` (the label of the
 *    pressed button) while it holds answers, and reaches the bridge otherwise;
 *  - a command named in `window.__failCommands` is refused with that message;
 *  - every other call reaches the bridge.
 *  It records every `plugin:` call with its arguments in `window.__pluginCalls`, the file
 *  dialogs' options in `window.__dialogCalls`, and the other calls' names in
 *  `window.__commandCalls` and, with their arguments as sent, in `window.__commandArgs`;
 *  `window.__inFlight` counts the calls not answered yet. */
export function answerPluginCalls() {
  let bridge;
  window.__dialogAnswers = [];
  window.__messageAnswers = [];
  window.__failCommands = {};
  window.__pluginCalls = [];
  window.__dialogCalls = [];
  window.__commandCalls = [];
  window.__commandArgs = [];
  window.__inFlight = 0;
  const sent = (args) => {
    try {
      return args === undefined ? undefined : JSON.parse(JSON.stringify(args));
    } catch {
      return "(not serialisable)";
    }
  };
  Object.defineProperty(window, "__CORVANITE_BRIDGE__", {
    configurable: true,
    get: () => bridge,
    set: (given) => {
      const invoke = given.invoke.bind(given);
      const answer = (cmd, args, options) => {
        if (cmd.startsWith("plugin:")) window.__pluginCalls.push({ cmd, args: sent(args) });
        if (cmd === "plugin:dialog|open" || cmd === "plugin:dialog|save") {
          window.__dialogCalls.push({ cmd, options: args?.options });
          const answer = window.__dialogAnswers.length ? window.__dialogAnswers.shift() : null;
          return answer && typeof answer === "object" && "reject" in answer ? Promise.reject(answer.reject) : Promise.resolve(answer);
        }
        window.__commandCalls.push(cmd);
        if (!cmd.startsWith("plugin:")) window.__commandArgs.push({ cmd, args: sent(args) });
        if (cmd === "plugin:dialog|message" && window.__messageAnswers.length) return Promise.resolve(window.__messageAnswers.shift());
        if (window.__failCommands[cmd]) return Promise.reject({ kind: "Internal", message: window.__failCommands[cmd] });
        return invoke(cmd, args, options);
      };
      given.invoke = (cmd, args, options) => {
        window.__inFlight += 1;
        return answer(cmd, args, options).finally(() => (window.__inFlight -= 1));
      };
      bridge = given;
    },
  });
}

/** A sqlite3 process holding `dbPath` in an exclusive transaction until `release()`. */
export function holdDatabase(dbPath) {
  const child = spawn("sqlite3", [dbPath], { stdio: ["pipe", "pipe", "pipe"] });
  let out = "";
  const held = new Promise((resolve, reject) => {
    child.stdout.on("data", (chunk) => {
      out += chunk.toString();
      if (out.includes("held")) resolve();
    });
    child.once("exit", (code) => reject(new Error(`sqlite3 exited with ${code} before holding the database: ${out}`)));
  });
  child.stdin.write(".timeout 10000\nBEGIN EXCLUSIVE;\nSELECT 'held';\n");
  return {
    held,
    release() {
      if (child.exitCode !== null) return Promise.resolve();
      const ended = new Promise((resolve) => child.once("exit", resolve));
      child.stdin.end("COMMIT;\n.quit\n");
      return ended;
    },
  };
}

/** Milliseconds that `work` took. */
export async function timed(work) {
  const start = Date.now();
  const value = await work();
  return { value, ms: Date.now() - start };
}
