// The real desktop window under Xvfb: it appears once the page calls app_ready (before
// the 6-second fallback), and a second start brings it forward instead of opening a
// second engine.

import { execFile, spawn, spawnSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";
import { assert, assertEqual, corvaniteBin, outputDir, tempDir, WAIT_MS } from "./harness.mjs";

const run = promisify(execFile);
export const TITLE = "^Corvanite — Local-First API Client & Protocol Inspector$";

export function have(program) {
  return spawnSync("sh", ["-c", `command -v ${program}`]).status === 0;
}

/** The Xvfb screen, in pixels. */
const SCREEN = { width: 1600, height: 1000 };

/** Starts Xvfb on a free display; resolves with its number once the display takes clients. */
export async function startXvfb() {
  const started = await new Promise((resolve, reject) => {
    // Its stderr is not read, so it is not piped: a full pipe would stop the server.
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", `${SCREEN.width}x${SCREEN.height}x24`, "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "ignore", "pipe"],
    });
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb did not start")), WAIT_MS);
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk.toString();
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve({ display: `:${text.trim()}`, process: xvfb });
      }
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
  // A client that asks at once can still be turned away; the app is started only once one got in.
  await waitFor(
    async () => {
      try {
        await run("xdotool", ["getdisplaygeometry"], { env: { ...process.env, DISPLAY: started.display } });
        return true;
      } catch {
        return false;
      }
    },
    WAIT_MS,
    `the display ${started.display}`,
  );
  return started;
}

export async function visibleWindows(env) {
  try {
    const { stdout } = await run("xdotool", ["search", "--onlyvisible", "--name", TITLE], { env });
    return stdout.split("\n").filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when nothing matches
  }
}

export async function waitFor(check, ms, what) {
  const deadline = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`${what}: not within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

/** The mean brightness (0..1) of a screenshot: tells the light theme from the dark. */
export async function meanBrightness(file) {
  const { stdout } = await run("convert", [file, "-colorspace", "Gray", "-format", "%[fx:mean]", "info:"]);
  return Number(stdout);
}

/** Writes the GTK settings of a window check's app into its settings folder
 *  (`XDG_CONFIG_HOME`): no blinking caret, and no animations, which WebKit passes to the
 *  page as `prefers-reduced-motion: reduce` (the style sheet then stops its spinners,
 *  pulsing dots, transitions and the editors' blinking cursor). A screen that is done
 *  drawing then stops changing, which is what `settled` waits for. */
export function writeStillGtkSettings(configDir) {
  mkdirSync(join(configDir, "gtk-3.0"), { recursive: true });
  writeFileSync(join(configDir, "gtk-3.0", "settings.ini"), "[Settings]\ngtk-cursor-blink=false\ngtk-enable-animations=false\n");
}

/** The screen watcher of each window session's environment (tests/e2e/screen_watch.py),
 *  started on first use: one X connection that answers one question a line. */
const watchers = new WeakMap();
const SCREEN_WATCH = fileURLToPath(new URL("./screen_watch.py", import.meta.url));

function screenWatch(env) {
  let watch = watchers.get(env);
  if (watch) return watch;
  const child = spawn("python3", [SCREEN_WATCH], { env, stdio: ["pipe", "pipe", "inherit"] });
  const waiting = [];
  let text = "";
  child.stdout.setEncoding("utf8");
  child.stdout.on("data", (chunk) => {
    text += chunk;
    for (let end = text.indexOf("\n"); end >= 0; end = text.indexOf("\n")) {
      const line = text.slice(0, end);
      text = text.slice(end + 1);
      const next = waiting.shift();
      if (line.startsWith("error ")) next?.reject(new Error(`screen_watch.py: ${line.slice(6)}`));
      else next?.resolve(line);
    }
  });
  child.stdin.on("error", () => {}); // a watcher that has ended says so through "exit"
  child.on("exit", (code) => {
    watchers.delete(env);
    for (const next of waiting.splice(0)) next.reject(new Error(`screen_watch.py exited with ${code}`));
  });
  watch = {
    ask: (question) =>
      new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        child.stdin.write(`${question}\n`);
      }),
    stop: () => child.stdin.end(),
  };
  watchers.set(env, watch);
  return watch;
}

/** Ends the screen watcher of `env`, if one runs. */
export function stopScreenWatch(env) {
  watchers.get(env)?.stop();
}

/** A capture of the whole screen, the `ignore` rectangle left out: a digest of its pixels,
 *  equal for two captures exactly when the screen (outside the rectangle) is the same. */
export async function captureScreen(env, ignore) {
  return screenWatch(env).ask(ignore ? `hash ${ignore.x} ${ignore.y} ${ignore.width} ${ignore.height}` : "hash");
}

/** Pixels of the screen's rectangle in a clearly saturated colour (as `saturatedPixels`);
 *  with `hue` ("red", "green" or "blue"), only those in which that channel is the strongest. */
export async function colouredPixels(env, { x, y, width, height }, hue) {
  return Number(await screenWatch(env).ask(`coloured ${x} ${y} ${width} ${height}${hue ? ` ${hue}` : ""}`));
}

/** How light the screen's rectangle is: the mean of its pixels' channels, 0 to 255. */
export async function meanLevel(env, { x, y, width, height }) {
  return Number(await screenWatch(env).ask(`mean ${x} ${y} ${width} ${height}`));
}

/** Pixels of the screen's rectangle in a full colour: an enabled button's, which a disabled
 *  one (drawn at half opacity) is not. */
export async function vividPixels(env, { x, y, width, height }) {
  return Number(await screenWatch(env).ask(`vivid ${x} ${y} ${width} ${height}`));
}

/** Where the status bar's engine pill sits on the screen: grey while the page connects,
 *  coloured once the engine has answered (the window sits at the screen's top left). */
const ENGINE_PILL = { x: 5, y: 873, width: 140, height: 22 };

/** Waits until the window shows the engine's answer (its status pill is coloured), then
 *  until the screen has settled: the first page is ready for the keyboard. */
export async function engineShown(env) {
  await waitFor(async () => (await colouredPixels(env, ENGINE_PILL)) > 100, WAIT_MS, "the engine's status in the window");
  await settled(env, { what: "the window's first page" });
}

/** Waits until the screen has stopped changing: captures about `stepMs` apart that stay
 *  the same for `quietMs`. `from`, a capture taken before an action, first waits for the
 *  screen to differ from it: for an action whose drawing may start late (a key that sets
 *  engine work going), where the still screen before it would end the wait at once.
 *  `ignore` leaves out a rectangle that keeps changing (a live log that keeps growing).
 *  Throws after `timeoutMs`, naming `what`. `from` must leave out the same rectangle.
 *  The bound only ends a wait that fails: a loaded machine can take many seconds to start
 *  drawing an answer (a demo server starting, services loaded by reflection), so it is
 *  generous and a pass never waits for it. A still screen does not show that the page has
 *  taken every key and click sent before: on a loaded machine it can take them late, a
 *  click before keys still queued (see `openNewTab`); a step that depends on them waits
 *  for a sign of their effect. */
export async function settled(env, { what = "the screen", from, ignore, quietMs = 400, stepMs = 100, timeoutMs = WAIT_MS } = {}) {
  const deadline = Date.now() + timeoutMs;
  const pause = () => new Promise((r) => setTimeout(r, stepMs));
  let last = await captureScreen(env, ignore);
  if (from) {
    while (last === from) {
      if (Date.now() > deadline) throw new Error(`${what}: the screen did not change within ${timeoutMs} ms${await stuckReport(env)}`);
      await pause();
      last = await captureScreen(env, ignore);
    }
  }
  let since = Date.now();
  for (;;) {
    if (Date.now() > deadline) throw new Error(`${what}: the screen did not settle within ${timeoutMs} ms${await stuckReport(env)}`);
    await pause();
    const next = await captureScreen(env, ignore);
    if (next !== last) {
      last = next;
      since = Date.now();
    } else if (Date.now() - since >= quietMs) {
      return;
    }
  }
}

/** The desktop app's process on each window session's environment. */
const appProcesses = new WeakMap();

/** What a wait that failed leaves for whoever reads the failure: a screenshot taken
 *  through a connection of its own, the windows the X server maps, and the threads of the
 *  app and of its web processes that are running or waiting, by name. */
async function stuckReport(env) {
  const lines = [];
  const file = join(outputDir, `stuck-${Date.now()}.png`);
  try {
    await run("import", ["-window", "root", file], { env });
    lines.push(`the screen then: ${file}`);
  } catch (error) {
    lines.push(`no screenshot: ${error.message}`);
  }
  try {
    const { stdout } = await run("xwininfo", ["-root", "-children"], { env });
    lines.push(...stdout.split("\n").filter((line) => /^\s+0x/.test(line)).map((line) => `window ${line.trim()}`));
  } catch {
    // xwininfo is not needed by the checks themselves
  }
  const app = appProcesses.get(env);
  if (app) {
    const { stdout } = await run("ps", ["-L", "-o", "pid=,stat=,wchan:32=,comm=", "--pid", String(app), "--ppid", String(app)]).catch(() => ({ stdout: "" }));
    const threads = new Map();
    for (const line of stdout.split("\n").filter(Boolean)) {
      const [pid, stat, wchan, ...name] = line.trim().split(/\s+/);
      // Numbered workers (llvmpipe-0, llvmpipe-1, …) count as one name.
      const key = `${pid} ${stat[0]} ${wchan} ${name.join(" ").replace(/-\d+$/, "-N")}`;
      threads.set(key, (threads.get(key) ?? 0) + 1);
    }
    for (const [key, count] of threads) lines.push(`threads ${key} ×${count}`);
  }
  return lines.map((line) => `\n       ${line}`).join("");
}

/** Runs `action` (which may be async) and waits until the screen has changed and settled
 *  again; `options` as for `settled`. */
export async function settledAfter(env, action, options = {}) {
  const from = await captureScreen(env, options.ignore);
  await action();
  await settled(env, { ...options, from });
}

/** How many history entries the app on `dataDir` has recorded (a finished send adds one). */
export async function historyEntries(dataDir) {
  return storedRows(dataDir, "history_entries");
}

/** How many rows a table of the app's database on `dataDir` holds: the engine's own sign
 *  that work it records has ended (a finished run adds its row). */
export async function storedRows(dataDir, table) {
  const { stdout } = await run("sqlite3", [join(dataDir, "corvanite.db"), `SELECT count(*) FROM ${table}`]);
  return Number(stdout);
}

/** Runs `action`, then waits (up to `ms`) until the engine has stored one more row in
 *  `table` than before it: a run started by the action has ended. */
export async function afterStoredRow(dataDir, table, action, ms = WAIT_MS) {
  const before = await storedRows(dataDir, table);
  await action();
  await waitFor(async () => (await storedRows(dataDir, table)) > before, ms, `a new row of ${table}`);
}

/** Waits until something accepts connections on `port` of 127.0.0.1. */
export async function listening(port, what, ms = WAIT_MS) {
  const open = () =>
    new Promise((resolve) => {
      const socket = connect(port, "127.0.0.1", () => (socket.end(), resolve(true)));
      socket.on("error", () => resolve(false));
    });
  await waitFor(open, ms, what);
}

/** A screenshot of the whole Xvfb screen, taken once the screen has settled; `options`
 *  as for `settled`. */
export async function screenshotRoot(env, name, options = {}) {
  await settled(env, { what: name, ...options });
  const file = join(outputDir, name);
  await run("import", ["-window", "root", file], { env });
  return file;
}

/** Puts `text` on the clipboard of `env`'s display (xclip, which serves it until it is
 *  ended), pastes it with ctrl+v into the focused field, and waits for the screen to change.
 *  A paste reaches the page as one input, so the changed screen holds all of `text`, and
 *  the engine is asked about the whole text once: unlike typed keys, which WebKit takes in
 *  its own time and whose every prefix the page may answer. */
export async function pasteText(env, text) {
  const clip = spawn("xclip", ["-quiet", "-selection", "clipboard"], { env, stdio: ["pipe", "ignore", "ignore"] });
  clip.stdin.end(text);
  try {
    const offered = () =>
      new Promise((resolve) => {
        const reader = spawn("xclip", ["-o", "-selection", "clipboard"], { env, stdio: ["ignore", "pipe", "ignore"] });
        let out = "";
        reader.stdout.on("data", (chunk) => (out += chunk));
        reader.on("close", () => resolve(out === text));
      });
    await waitFor(offered, WAIT_MS, "the text on the clipboard");
    const before = await captureScreen(env);
    await run("xdotool", ["key", "--clearmodifiers", "ctrl+v"], { env });
    await waitFor(async () => (await captureScreen(env)) !== before, WAIT_MS, "the pasted text");
  } finally {
    clip.kill();
  }
}

/** Is `file` darker than `light` by the margin the theme checks ask for. */
export async function darkerThan(light, file) {
  return (await meanBrightness(light)) > (await meanBrightness(file)) + 0.2;
}

/** Runs `action`, then takes a screenshot each time the screen has settled until
 *  `accept(file)` holds or `ms` have passed, and returns the last one. For a change the
 *  window draws in stages, such as a theme switch that repaints each part of the page in
 *  turn: on a loaded machine a still moment can come before the last stage. The caller
 *  still checks what `accept` looks for. */
export async function screenshotUntil(env, name, action, accept, { ms = WAIT_MS, ...options } = {}) {
  const from = await captureScreen(env, options.ignore);
  await action();
  let file = await screenshotRoot(env, name, { ...options, from });
  const deadline = Date.now() + ms;
  // Each screenshot waits for the screen to settle first, which paces the loop.
  while (!(await accept(file)) && Date.now() < deadline) file = await screenshotRoot(env, name, options);
  return file;
}

/** Starts Xvfb and the app; resolves once its main window is visible, or with
 *  `displayRefused` (everything stopped again) when the app exits because it could not
 *  open the display. */
async function startDesktopApp(dataDir, label, args) {
  const xvfb = await startXvfb();
  const configDir = tempDir(`corvanite-${label}-config-`);
  writeStillGtkSettings(configDir);
  const env = { ...process.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: configDir };
  // The page starts the webhook receiver at each load: with a test server port, every
  // local server takes a free port, so windows of runs side by side never collide.
  const ports = ["--test-server-port", "0"];
  const app = spawn(corvaniteBin, ["--data-dir", dataDir, ...ports, ...args], { env, stdio: ["ignore", "ignore", "pipe"] });
  appProcesses.set(env, app.pid);
  // The last of what the app wrote to its standard error, for a failed start.
  let errors = "";
  app.stderr.on("data", (chunk) => (errors = (errors + chunk).slice(-4096)));
  const close = async () => {
    if (app.exitCode === null) {
      const exited = new Promise((r) => app.once("exit", r));
      app.kill("SIGTERM");
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
    }
    stopScreenWatch(env);
    xvfb.process.kill("SIGTERM");
    rmSync(configDir, { recursive: true, force: true });
  };
  let id;
  try {
    [id] = await waitFor(async () => {
      if (app.exitCode !== null) {
        const xvfbState = xvfb.process.exitCode === null ? "running" : `exited with ${xvfb.process.exitCode}`;
        const error = new Error(`corvanite exited with ${app.exitCode} (Xvfb on ${xvfb.display} ${xvfbState}); its standard error:\n${errors}`);
        error.displayRefused = app.exitCode === 101;
        throw error;
      }
      const found = await visibleWindows(env);
      return found.length ? found : null;
    }, WAIT_MS, "the main window");
  } catch (error) {
    await close();
    if (error.displayRefused) return { displayRefused: error };
    throw error;
  }
  return { env, id, close };
}

/** Starts Xvfb and the desktop app on `dataDir` (with a fresh settings folder) and waits
 *  for its window to show the engine's answer and settle. The answer drives the window with xdotool: `keys("ctrl+k Return")`
 *  presses keys in turn, `click(x, y)` clicks inside the window, `shot(name, options)`
 *  captures the screen once it has settled, `shotAfter(name, action, options)` once it has
 *  changed after `action` and settled; `capture()`, `settled(options)` and
 *  `settledAfter(action, options)` wait as `settled` does; `close()` stops the app and Xvfb
 *  and removes the settings folder. `args` are more command-line options of the app;
 *  every local server takes a free port. */
export async function openDesktopWindow(dataDir, label, args = []) {
  let started = await startDesktopApp(dataDir, label, args);
  if (started.displayRefused) {
    // The app found no display although Xvfb had taken a client: say so with what the app
    // and Xvfb said, and try once more on a fresh Xvfb.
    console.log(`     ${label}: ${started.displayRefused.message}; starting a fresh Xvfb once`);
    started = await startDesktopApp(dataDir, label, args);
    if (started.displayRefused) throw started.displayRefused;
  }
  const { env, id, close } = started;
  try {
    await engineShown(env);
  } catch (error) {
    await close();
    throw error;
  }
  mkdirSync(outputDir, { recursive: true });
  const xdo = (...args) => run("xdotool", args, { env });
  return {
    env,
    id,
    xdo,
    keys: (keys) => xdo("key", "--clearmodifiers", "--delay", "150", ...keys.split(" ")),
    click: (x, y) => xdo("mousemove", "--window", id, String(x), String(y), "click", "1"),
    shot: (name, options) => screenshotRoot(env, name, options),
    shotAfter: async (name, action, options = {}) => {
      const from = await captureScreen(env, options.ignore);
      await action();
      return screenshotRoot(env, name, { ...options, from });
    },
    paste: (text) => pasteText(env, text),
    shotUntil: (name, action, accept, options) => screenshotUntil(env, name, action, accept, options),
    /** The dark theme's screenshot after ctrl+shift+t, taken once it is drawn darker than
     *  `light` (or the bound has passed: the caller's check then fails). */
    darkShot: (name, light, options) =>
      screenshotUntil(env, name, () => xdo("key", "--clearmodifiers", "--delay", "150", "ctrl+shift+t"), (file) => darkerThan(light, file), options),
    /** The light theme's screenshot after ctrl+shift+t from the dark one, taken once it is
     *  drawn lighter than `dark` (or the bound has passed: the caller's check then fails). */
    lightShot: (name, dark, options) =>
      screenshotUntil(env, name, () => xdo("key", "--clearmodifiers", "--delay", "150", "ctrl+shift+t"), (file) => darkerThan(file, dark), options),
    capture: (ignore) => captureScreen(env, ignore),
    colouredPixels: (rect, hue) => colouredPixels(env, rect, hue),
    vividPixels: (rect) => vividPixels(env, rect),
    meanLevel: (rect) => meanLevel(env, rect),
    settled: (options) => settled(env, options),
    settledAfter: (action, options) => settledAfter(env, action, options),
    close,
  };
}

/** Where a request tab's own button at the end of its URL bar (Send, Connect) is drawn. */
const URL_BAR_BUTTON = { x: 1310, y: 60, width: 110, height: 26 };
/** A point of a request tab's URL field, and a stretch of the field and its border, which
 *  is blue while the field has the keyboard (in the light theme). */
const URL_FIELD = [700, 73];
const URL_FIELD_RING = { x: 440, y: 53, width: 400, height: 40 };

/** The activity bar's Command Palette button. */
const PALETTE_BUTTON = [23, 751];
/** A stretch of the collections sidebar below its few rows: white in the light theme, and
 *  dimmed while a dialog such as the palette is open. */
const SIDEBAR_BLANK = { x: 60, y: 400, width: 100, height: 100 };

/** Opens a new request tab through the palette entry that `query` finds, and waits until
 *  its panel is drawn (the URL bar's button in its blue); in the light theme. The palette is
 *  opened with its button, not Ctrl+K: a page that has not had a click yet may not have the
 *  keyboard. It is open once the sidebar is dimmed, and only then are keys typed: WebKit
 *  hands the page its clicks and its keys in two queues of their own, so on a loaded
 *  machine keys pressed at once can reach the page before the click. A protocol's panel is
 *  loaded the first time a tab of it opens, and the workspace can stay blank (and still)
 *  for longer than `settled` waits: a click on the URL field would find no field. */
export async function openNewTab(desktop, query) {
  await desktop.click(...PALETTE_BUTTON);
  await waitFor(async () => (await desktop.meanLevel(SIDEBAR_BLANK)) < 200, WAIT_MS, `${query}: the palette`);
  await desktop.settled({ what: "the palette" });
  await desktop.xdo("type", "--delay", "20", query);
  // Return follows at once: the keys arrive in order, and the palette filters and highlights on each.
  await desktop.settledAfter(() => desktop.keys("Return"), { what: query });
  await waitFor(async () => (await desktop.colouredPixels(URL_BAR_BUTTON, "blue")) > 1000, WAIT_MS, `${query}: the new tab's URL bar`);
  await desktop.settled({ what: query });
}

/** Clicks the active request tab's URL field and waits until the field has the keyboard
 *  (its blue border), so that keys typed next reach it (see `openNewTab`). */
export async function focusUrlField(desktop) {
  await desktop.click(...URL_FIELD);
  await waitFor(async () => (await desktop.colouredPixels(URL_FIELD_RING, "blue")) > 500, WAIT_MS, "the URL field's focus");
}

/** Pixels of a screenshot in a clearly saturated colour: an unstyled page has only greys. */
export async function saturatedPixels(file) {
  const { stdout } = await run("convert", [file, "-format", "%c", "histogram:info:-"], { maxBuffer: 64 << 20 });
  let count = 0;
  for (const match of stdout.matchAll(/^\s*(\d+): \(\s*(\d+),\s*(\d+),\s*(\d+)/gm)) {
    const [, n, r, g, b] = match.map(Number);
    if (Math.max(r, g, b) - Math.min(r, g, b) > 60) count += n;
  }
  return count;
}

export function windowTests() {
  let xvfb;
  let app;
  let env;
  let dataDir;
  let configDir;
  const ready = () => have("Xvfb") && have("xdotool");
  return [
    [
      "window: appears after app_ready, well before the 6-second fallback, with the logo as its icon",
      async () => {
        if (!ready()) return "skip";
        dataDir = tempDir("corvanite-window-data-");
        configDir = tempDir("corvanite-window-config-");
        writeStillGtkSettings(configDir);
        let started;
        let output;
        let windows;
        // An app that could not open the display (exit status 101) although Xvfb had taken a
        // client gets one more try on a fresh Xvfb, as every other window check does.
        for (let attempt = 1; !windows; attempt += 1) {
          xvfb = await startXvfb();
          env = { ...process.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: configDir };
          started = Date.now();
          app = spawn(corvaniteBin, ["--data-dir", dataDir], { env, stdio: ["ignore", "pipe", "pipe"] });
          output = "";
          app.stdout.on("data", (c) => (output += c));
          app.stderr.on("data", (c) => (output += c));
          try {
            windows = await waitFor(async () => {
              if (app.exitCode !== null) throw Object.assign(new Error(`corvanite exited with ${app.exitCode}:\n${output}`), { displayRefused: app.exitCode === 101 });
              const found = await visibleWindows(env);
              return found.length ? found : null;
            }, WAIT_MS, "the main window");
          } catch (error) {
            if (!error.displayRefused || attempt > 1) throw error;
            console.log(`     ${error.message.split("\n")[0]} on ${xvfb.display}; starting a fresh Xvfb once`);
            stopScreenWatch(env);
            xvfb.process.kill("SIGTERM");
          }
        }
        // The shell says what showed the window, counted from set-up as its 6-second
        // task is; it must be the page's app_ready, not that task. How soon it came is a
        // figure for the log: a loaded machine may take seconds, and that is no fault.
        const shown = await waitFor(async () => /main window shown by (.+?) (\d+) ms after set-up/.exec(output), WAIT_MS, "the shell's log line");
        assertEqual(shown[1], "app_ready", `what showed the window (${Date.now() - started} ms after the process started)`);
        console.log(`     app_ready showed the window ${shown[2]} ms after set-up`);
        assertEqual(windows.length, 1, "visible windows");
        const { stdout } = await run("xwininfo", ["-id", windows[0]], { env });
        assert(/Width: 1440/.test(stdout) && /Height: 900/.test(stdout), `window geometry:\n${stdout}`);
        // Its icon is the interface's logo, drawn at the theme's dialog-icon size.
        const icon = await run("xprop", ["-id", windows[0], "_NET_WM_ICON"], { env, maxBuffer: 16 << 20 });
        assert(/Icon \(48 x 48\)/.test(icon.stdout), `window icon:\n${icon.stdout.slice(0, 200)}`);
        assert(!output.includes("failed to load the default window icon"), `the shell's log:\n${output}`);
        if (have("import")) {
          mkdirSync(outputDir, { recursive: true });
          await engineShown(env);
          await screenshotRoot(env, "window.png");
        }
      },
    ],
    [
      "window: Ctrl+Enter sends the start tab; screenshots in the light and the dark theme",
      async () => {
        if (!ready() || !app || !have("import")) return "skip";
        const [id] = await visibleWindows(env);
        // A click on the status bar's empty middle gives the page the keyboard.
        await run("xdotool", ["mousemove", "--window", id, "720", "884", "click", "1"], { env });
        await settled(env, { what: "the click on the status bar" });
        // The send's answer (the error card) is drawn after the send has begun to show.
        let from = await captureScreen(env);
        await run("xdotool", ["key", "--clearmodifiers", "ctrl+Return"], { env });
        mkdirSync(outputDir, { recursive: true });
        await screenshotRoot(env, "window-send-light.png", { from });
        // The style sheet applies under the page's security policy (the method badge
        // and the error card are coloured).
        const coloured = await saturatedPixels(join(outputDir, "window-send-light.png"));
        assert(coloured > 1000, `coloured pixels in the light screenshot: ${coloured}`);
        from = await captureScreen(env);
        await run("xdotool", ["key", "--clearmodifiers", "ctrl+shift+t"], { env });
        await screenshotRoot(env, "window-send-dark.png", { from });
        await run("xdotool", ["key", "--clearmodifiers", "ctrl+shift+t"], { env });
      },
    ],
    [
      "window: a second start brings the running window forward and opens no second engine",
      async () => {
        if (!ready() || !app) return "skip";
        const [id] = await visibleWindows(env);
        await run("xdotool", ["windowunmap", "--sync", id], { env });
        assertEqual((await visibleWindows(env)).length, 0, "windows after hiding");
        const second = spawnSync(corvaniteBin, ["--data-dir", dataDir], { env, timeout: 20000, encoding: "utf8" });
        assertEqual(second.status, 0, `second start's exit status (${second.stderr})`);
        const shown = await waitFor(async () => {
          const found = await visibleWindows(env);
          return found.length ? found : null;
        }, WAIT_MS, "the window brought forward");
        assertEqual(shown, [id], "the same single window");
        const { stdout } = await run("xdotool", ["getwindowfocus"], { env });
        assertEqual(stdout.trim(), id, "focused window");
        assert(app.exitCode === null, "the first copy still runs");
      },
    ],
    [
      "window: stop",
      async () => {
        if (app && app.exitCode === null) {
          const exited = new Promise((r) => app.once("exit", r));
          app.kill("SIGTERM");
          await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
        }
        if (env) stopScreenWatch(env);
        xvfb?.process.kill("SIGTERM");
        for (const dir of [dataDir, configDir]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
