// Writes while another program holds the database: many writing commands at once leave the
// reads and a send of the same page answering at once, a chained value sent during the hold
// is the one its upstream just answered, and the engine starts beside a holder and beside a
// kept-writes name that is not a file.
import http from "node:http";
import { execFileSync } from "node:child_process";
import { mkdirSync, rmSync } from "node:fs";
import { join } from "node:path";
import { assert, assertEqual, callInPage, holdDatabase, launchBrowser, pollUntil, startHeadless, tempDir, timed, waitForEngine } from "./harness.mjs";

/** How long a command that writes may take during a hold: one busy timeout and some room. */
const WRITE_MS = 7000;
/** How long a command that does not write may take during a hold. */
const READ_MS = 1500;
/** How long a start may take before it serves. */
const START_MS = 8000;

/** "/count" answers `{"n": <how many times it was asked>}`; anything else is kept in `seen`. */
function startCounter() {
  let count = 0;
  const server = http.createServer((req, res) => {
    res.setHeader("Content-Type", "application/json");
    if (req.url === "/count") {
      count += 1;
      res.end(JSON.stringify({ n: count }));
    } else {
      server.seen.push(req.url);
      res.end("{}");
    }
  });
  server.seen = [];
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export function heldDatabaseWriteTests() {
  const dataDir = tempDir("corvanite-e2e-held-writes-");
  const work = tempDir("corvanite-e2e-held-writes-work-");
  let server;
  let browser;
  let page;
  let hold;
  let counter;
  let counterRequest;
  let flow;

  const call = async (cmd, args) => {
    const reply = await callInPage(page, cmd, args);
    assertEqual(reply.status, "ok", `${cmd}: ${JSON.stringify(reply.error ?? reply.thrown)}`);
    return reply.data;
  };
  const send = (tab) => callInPage(page, "execute_http_request", { tab, onEvent: "__CHANNEL__:9998", onStream: "__CHANNEL__:9999" });
  const openPage = async () => {
    browser = await launchBrowser();
    page = await browser.context.newPage();
    await page.goto(server.url);
    await waitForEngine(page);
  };
  const stopAll = async () => {
    await browser?.close();
    browser = undefined;
    await server?.stop();
    server = undefined;
  };
  /** Starts the engine on `dataDir` and opens its page; answers how long until it served. */
  const startTimed = async () => {
    const began = Date.now();
    server = await startHeadless({ dataDir });
    await openPage();
    const health = await callInPage(page, "get_engine_health", {});
    assertEqual(health.status, "ok", `get_engine_health: ${JSON.stringify(health.error ?? health.thrown)}`);
    return Date.now() - began;
  };

  return [
    [
      "held writes: a collection whose saved Counter has answered once, and a flow",
      async () => {
        counter = await startCounter();
        server = await startHeadless({ dataDir });
        await openPage();
        const made = await call("create_collection", { name: "Held Writes", directoryPath: join(work, "held-writes"), format: "yaml" });
        const template = (await call("list_collections", {})).find((c) => c.id !== made.id).requests[0];
        const tab = { ...template, id: "", name: "Counter", method: "GET", url: `http://127.0.0.1:${counter.address().port}/count`, params: [], headers: [], collection_id: made.id };
        await call("save_collection_request", { collectionId: made.id, requestId: null, tab, folderPath: null });
        counterRequest = (await call("list_collections", {})).find((c) => c.id === made.id).requests.find((r) => r.name === "Counter");
        const first = await send({ ...counterRequest, dirty: false });
        assertEqual(first.status, "ok", `the first send: ${JSON.stringify(first.error ?? first.thrown)}`);
        flow = await call("flow_create", { name: "Held Flow" });
      },
    ],
    [
      "held writes: six writes at once answer within one busy timeout while the reads, the formatter and a send answer at once",
      async () => {
        hold = holdDatabase(join(dataDir, "corvanite.db"));
        await hold.held;
        const held = Date.now();
        await pollUntil(async () => Date.now() - held >= 500, { step: 20 });
        const writes = [
          ...[1, 2, 3, 4].map((i) => ["flow_save", { flow: { ...flow, name: `Held Flow ${i}` } }]),
          ["clear_history", {}],
          ["webhook_create_inbox", { name: "Held Inbox", slug: "held-inbox", response: null }],
        ].map(([cmd, args]) => timed(() => callInPage(page, cmd, args)).then((outcome) => ({ cmd, ...outcome })));
        const plain = timed(() => send({ ...counterRequest, id: "", collection_id: null, name: "Plain", url: `http://127.0.0.1:${server.testServerPort}/__debug/fast-ok`, dirty: false }));
        for (const [cmd, args] of [
          ["flow_list", {}],
          ["list_environment_details", {}],
          ["search_history", { query: "", limit: 10 }],
          ["format_json_body", { text: '{"a":[1,2,{"b":null}]}' }],
          ["get_engine_health", {}],
        ]) {
          const read = await timed(() => callInPage(page, cmd, args));
          assertEqual(read.value.status, "ok", `${cmd} during the hold: ${JSON.stringify(read.value.error ?? read.value.thrown)}`);
          assert(read.ms < READ_MS, `${cmd} took ${read.ms} ms during the hold`);
        }
        for (const write of await Promise.all(writes)) {
          assert(write.ms < WRITE_MS, `${write.cmd} answered after ${write.ms} ms`);
          const { value } = write;
          assert(value.status === "ok" || /database is locked/.test(value.error?.message ?? ""), `${write.cmd}: ${JSON.stringify(value)}`);
        }
        const sent = await plain;
        assertEqual(sent.value.status, "ok", `the plain send: ${JSON.stringify(sent.value.error ?? sent.value.thrown)}`);
        assert(sent.ms < WRITE_MS, `the plain send answered after ${sent.ms} ms`);
        await hold.release();
        hold = undefined;
      },
    ],
    [
      "held writes: a chained value sent during a hold is the one its upstream just answered",
      async () => {
        const before = (await send({ ...counterRequest, dirty: false })).data;
        const answered = JSON.parse(before.body_preview).n;
        hold = holdDatabase(join(dataDir, "corvanite.db"));
        await hold.held;
        const chained = `{{$chain(${JSON.stringify(counterRequest.id)}, "body", "$.n", "always_run")}}`;
        const use = { ...counterRequest, id: "", collection_id: null, name: "Use", url: `http://127.0.0.1:${counter.address().port}/seen?n=${chained}`, dirty: false };
        const sent = await send(use);
        assertEqual(sent.status, "ok", `the chained send: ${JSON.stringify(sent.error ?? sent.thrown)}`);
        assertEqual(counter.seen.at(-1), `/seen?n=${answered + 1}`, "the downstream send carries the value the upstream answered during the hold");
        await hold.release();
        hold = undefined;
      },
    ],
    [
      "held writes: the engine starts beside a holder, and beside a directory or a FIFO at the kept-writes name",
      async () => {
        await stopAll();
        hold = holdDatabase(join(dataDir, "corvanite.db"));
        await hold.held;
        const beside = await startTimed();
        assert(beside < START_MS, `the start beside a holder served after ${beside} ms`);
        await stopAll();
        await hold.release();
        hold = undefined;

        const kept = join(dataDir, "waiting-writes.json");
        for (const [what, make] of [
          ["a directory", () => mkdirSync(kept)],
          ["a FIFO", () => execFileSync("mkfifo", [kept])],
        ]) {
          rmSync(kept, { recursive: true, force: true });
          make();
          const took = await startTimed();
          assert(took < START_MS, `the start with ${what} at the kept-writes name served after ${took} ms`);
          await stopAll();
        }
      },
    ],
    [
      "held writes: stop",
      async () => {
        await hold?.release();
        await stopAll();
        counter?.close();
        rmSync(dataDir, { recursive: true, force: true });
        rmSync(work, { recursive: true, force: true });
      },
    ],
  ];
}
