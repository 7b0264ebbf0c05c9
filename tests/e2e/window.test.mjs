// The real desktop window under Xvfb: it appears once the page calls app_ready (before
// the 6-second fallback), and a second start brings it forward instead of opening a
// second engine.

import { execFile, spawn, spawnSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";
import { assert, assertEqual, corvaniteBin, outputDir, tempDir } from "./harness.mjs";

const run = promisify(execFile);
export const TITLE = "^Corvanite — Local-First API Client & Protocol Inspector$";

export function have(program) {
  return spawnSync("sh", ["-c", `command -v ${program}`]).status === 0;
}

/** Starts Xvfb on a free display; resolves with its number. */
export function startXvfb() {
  return new Promise((resolve, reject) => {
    const xvfb = spawn("Xvfb", ["-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"], {
      stdio: ["ignore", "ignore", "pipe", "pipe"],
    });
    let text = "";
    const timer = setTimeout(() => reject(new Error("Xvfb did not start")), 15000);
    xvfb.stdio[3].on("data", (chunk) => {
      text += chunk.toString();
      if (text.includes("\n")) {
        clearTimeout(timer);
        resolve({ display: `:${text.trim()}`, process: xvfb });
      }
    });
    xvfb.on("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
  });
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

/** A screenshot of the whole Xvfb screen, taken once the window has settled (900 ms). */
export async function screenshotRoot(env, name) {
  await new Promise((r) => setTimeout(r, 900));
  const file = join(outputDir, name);
  await run("import", ["-window", "root", file], { env });
  return file;
}

/** Starts Xvfb and the desktop app on `dataDir` (with a fresh settings folder) and waits
 *  for its window. The answer drives the window with xdotool: `keys("ctrl+k Return")`
 *  presses keys in turn, `click(x, y)` clicks inside the window, `shot(name)` captures the
 *  screen; `close()` stops the app and Xvfb and removes the settings folder. `args` are
 *  more command-line options of the app. */
export async function openDesktopWindow(dataDir, label, args = []) {
  const xvfb = await startXvfb();
  const configDir = tempDir(`corvanite-${label}-config-`);
  const env = { ...process.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: configDir };
  const app = spawn(corvaniteBin, ["--data-dir", dataDir, ...args], { env, stdio: ["ignore", "ignore", "ignore"] });
  const close = async () => {
    if (app.exitCode === null) {
      const exited = new Promise((r) => app.once("exit", r));
      app.kill("SIGTERM");
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5000))]);
    }
    xvfb.process.kill("SIGTERM");
    rmSync(configDir, { recursive: true, force: true });
  };
  let id;
  try {
    [id] = await waitFor(async () => {
      if (app.exitCode !== null) throw new Error(`corvanite exited with ${app.exitCode}`);
      const found = await visibleWindows(env);
      return found.length ? found : null;
    }, 15000, "the main window");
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
    shot: (name) => screenshotRoot(env, name),
    close,
  };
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
      "window: appears after app_ready, well before the 6-second fallback",
      async () => {
        if (!ready()) return "skip";
        xvfb = await startXvfb();
        dataDir = tempDir("corvanite-window-data-");
        configDir = tempDir("corvanite-window-config-");
        env = { ...process.env, DISPLAY: xvfb.display, XDG_CONFIG_HOME: configDir };
        const started = Date.now();
        app = spawn(corvaniteBin, ["--data-dir", dataDir], { env, stdio: ["ignore", "pipe", "pipe"] });
        let output = "";
        app.stdout.on("data", (c) => (output += c));
        app.stderr.on("data", (c) => (output += c));
        const windows = await waitFor(async () => {
          if (app.exitCode !== null) throw new Error(`corvanite exited with ${app.exitCode}:\n${output}`);
          const found = await visibleWindows(env);
          return found.length ? found : null;
        }, 15000, "the main window");
        // The shell says what showed the window, counted from set-up as its 6-second
        // task is; it must be the page's app_ready, well before that task's turn.
        const shown = await waitFor(async () => /main window shown by (.+?) (\d+) ms after set-up/.exec(output), 5000, "the shell's log line");
        assertEqual(shown[1], "app_ready", `what showed the window (${Date.now() - started} ms after the process started)`);
        assert(Number(shown[2]) < 5000, `app_ready came ${shown[2]} ms after set-up`);
        console.log(`     app_ready showed the window ${shown[2]} ms after set-up`);
        assertEqual(windows.length, 1, "visible windows");
        const { stdout } = await run("xwininfo", ["-id", windows[0]], { env });
        assert(/Width: 1440/.test(stdout) && /Height: 900/.test(stdout), `window geometry:\n${stdout}`);
        if (have("import")) {
          mkdirSync(outputDir, { recursive: true });
          await new Promise((r) => setTimeout(r, 500));
          await run("import", ["-window", "root", join(outputDir, "window.png")], { env });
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
        await run("xdotool", ["key", "--clearmodifiers", "ctrl+Return"], { env });
        await new Promise((r) => setTimeout(r, 3000));
        mkdirSync(outputDir, { recursive: true });
        await run("import", ["-window", "root", join(outputDir, "window-send-light.png")], { env });
        // The style sheet applies under the page's security policy (the method badge
        // and the error card are coloured).
        const coloured = await saturatedPixels(join(outputDir, "window-send-light.png"));
        assert(coloured > 1000, `coloured pixels in the light screenshot: ${coloured}`);
        await run("xdotool", ["key", "--clearmodifiers", "ctrl+shift+t"], { env });
        await new Promise((r) => setTimeout(r, 800));
        await run("import", ["-window", "root", join(outputDir, "window-send-dark.png")], { env });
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
        }, 10000, "the window brought forward");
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
        xvfb?.process.kill("SIGTERM");
        for (const dir of [dataDir, configDir]) if (dir) rmSync(dir, { recursive: true, force: true });
        if (!ready()) return "skip";
      },
    ],
  ];
}
