// The processes an interface bench starts (the engine, its script hosts, the browser), read
// from /proc: their CPU time, to tell which side sets a step's pace, and their pinning.
//   UI_BENCH_ENGINE_CPUS=14 UI_BENCH_BROWSER_CPUS=12,13 node bench/ui_....mjs
// pins the engine and its script hosts to the first list and the browser to the second.

import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync } from "node:fs";

const TICKS_PER_SECOND = 100;

function processTable() {
  const table = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    let stat;
    try {
      stat = readFileSync(`/proc/${name}/stat`, "utf8");
    } catch {
      continue; // ended while the table was read
    }
    const close = stat.lastIndexOf(")");
    const fields = stat.slice(close + 2).split(" ");
    table.push({
      pid: Number(name),
      ppid: Number(fields[1]),
      comm: stat.slice(stat.indexOf("(") + 1, close),
      seconds: (Number(fields[11]) + Number(fields[12])) / TICKS_PER_SECOND,
    });
  }
  return table;
}

/** Every process below this one, each with the side it belongs to. */
function descendants() {
  const table = processTable();
  const children = new Map();
  for (const p of table) {
    if (!children.has(p.ppid)) children.set(p.ppid, []);
    children.get(p.ppid).push(p);
  }
  const found = [];
  const stack = [...(children.get(process.pid) ?? [])];
  while (stack.length > 0 && found.length < 10000) {
    const p = stack.pop();
    const side = p.comm.startsWith("corvanite-scrip") ? "scripts" : p.comm.startsWith("corvanite") ? "engine" : "browser";
    found.push({ ...p, side });
    stack.push(...(children.get(p.pid) ?? []));
  }
  return found;
}

/** CPU seconds of each side so far (processes that have ended are not counted). */
export function cpuSeconds() {
  const sides = { engine: 0, scripts: 0, browser: 0 };
  for (const p of descendants()) sides[p.side] += p.seconds;
  return sides;
}

/** Pins the running processes by the environment's lists; processes started later inherit
 *  their parent's pinning. Without the lists nothing is pinned. */
export function pinProcesses() {
  const lists = { engine: process.env.UI_BENCH_ENGINE_CPUS, scripts: process.env.UI_BENCH_ENGINE_CPUS, browser: process.env.UI_BENCH_BROWSER_CPUS };
  for (const p of descendants()) {
    const cpus = lists[p.side];
    if (!cpus || !/^[0-9,-]+$/.test(cpus)) continue;
    try {
      execFileSync("taskset", ["-a", "-p", "-c", cpus, String(p.pid)], { stdio: "ignore" });
    } catch {
      // the process ended meanwhile
    }
  }
}
