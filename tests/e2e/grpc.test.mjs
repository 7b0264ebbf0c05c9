// The gRPC tab in Chromium against `corvanite --serve`, whose built-in demo gRPC server
// takes a free port of its own (the tab's grpc://localhost:45124 is pointed there), and
// .proto files from Debian's grpc-proto.

import { spawn } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import {
  answers,
  assert,
  assertEqual,
  callInPage,
  countAnswers,
  launchBrowser,
  openedTab,
  outputDir,
  pollUntil,
  repoRoot,
  startHeadless,
  waitForAnswer,
  waitForEngine,
} from "./harness.mjs";

const GRPC_PROTO_DIR = "/usr/share/grpc-proto";
const TEST_PROTO = `${GRPC_PROTO_DIR}/grpc/testing/test.proto`;
const PEER_BIN = join(repoRoot, "build/default/tests/peers/grpc_test_server/grpc_test_server");

/** The gRPC++ test peer on a free loopback port; resolves to { port, stop() }. */
function startGrpcPeer() {
  const child = spawn(PEER_BIN, ["0"], { stdio: ["ignore", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let text = "";
    child.stdout.on("data", (chunk) => {
      text += chunk;
      const match = /ready (\d+)/.exec(text);
      if (match) resolve({ port: Number(match[1]), stop: () => child.kill() });
    });
    child.once("exit", (code) => reject(new Error(`grpc peer exited with ${code}`)));
  });
}

export function grpcTests() {
  let server;
  let browser;
  let page;
  let protoDir;
  let peer;

  const panel = () => page.getByTestId("grpc-panel");
  const composer = () => page.getByRole("textbox", { name: "gRPC request message (JSON)" });
  const composerText = () => composer().innerText();
  const status = () => page.getByTestId("grpc-status");
  const notice = () => page.getByTestId("grpc-notice");

  const newGrpcTab = async () => {
    await page.getByTestId("new-request-menu").click();
    await openedTab(page, () => page.getByRole("menuitem", { name: "New gRPC Request" }).click());
    await panel().waitFor();
  };
  const pick = async (testId, option) => {
    await page.getByTestId(testId).click();
    await page.getByRole("option", { name: option, exact: true }).click();
    await page.getByTestId(testId).filter({ hasText: option }).waitFor();
  };
  const waitForComposer = (text) =>
    page.waitForFunction(
      (t) => document.querySelector('[aria-label="gRPC request message (JSON)"]')?.textContent.includes(t),
      text,
    );
  const setMessage = async (text) => {
    await composer().click();
    await page.keyboard.press("Control+A");
    await page.keyboard.press("Backspace");
    await page.keyboard.insertText(text);
  };
  const useDemo = async () => {
    await newGrpcTab();
    await page.getByRole("button", { name: "Use built-in demo server" }).click();
    await page.getByTestId("grpc-method").filter({ hasText: "(" }).waitFor();
  };
  const deadline = () => page.getByTestId("grpc-deadline");
  const rtab = (name) => page.getByTestId(`grpc-rtab-${name}`).click();
  /** Invokes (or sends with Ctrl+Enter) and waits for the final status pill. */
  const finalStatus = async (label, { ctrlEnter = false } = {}) => {
    if (ctrlEnter) {
      await composer().click();
      await page.keyboard.press("Control+Enter");
    } else {
      await page.getByTestId("grpc-invoke").click();
    }
    const pill = page.locator('span.pill[data-testid="grpc-status"]').filter({ hasText: label });
    await pill.waitFor();
    return pill;
  };
  const responseJson = () => page.getByRole("textbox", { name: "gRPC response message (JSON)" }).innerText();
  const kvRows = async (testId) =>
    page.getByTestId(testId).getByTestId("grpc-kv-row").evaluateAll((rows) => rows.map((r) => [...r.cells].map((c) => c.textContent)));
  const connectionValue = (label) => page.locator(`[data-testid="grpc-connection"] td[data-label="${label}"]`).innerText();
  const typeDeadline = async (text) => {
    await deadline().click();
    await page.keyboard.press("Control+A");
    await page.keyboard.insertText(text);
  };

  return [
    [
      "grpc: start the server and the browser",
      async () => {
        mkdirSync(outputDir, { recursive: true });
        protoDir = mkdtempSync(join(tmpdir(), "corvanite-grpc-proto-"));
        server = await startHeadless();
        browser = await launchBrowser();
        page = await browser.context.newPage();
        await page.goto(server.url);
        await waitForEngine(page);
      },
    ],
    [
      "grpc: Use built-in demo server loads its services and fills the first method's example",
      async () => {
        await newGrpcTab();
        await page.getByTestId("grpc-strip").filter({ hasText: "Load the server's services to pick a method." }).waitFor();
        await page.getByRole("button", { name: "Use built-in demo server" }).click();
        await page.getByTestId("grpc-service").filter({ hasText: "corvanite.demo.v1.DemoService" }).waitFor();
        await page.getByTestId("grpc-method").filter({ hasText: "CreateOrder (unary)" }).waitFor();
        assertEqual(await page.getByRole("textbox", { name: "gRPC server address" }).innerText(), "grpc://localhost:45124", "URL");
        await waitForComposer('"customer": "customer"');
        assert((await composerText()).includes('"priority": "PRIORITY_LOW"'), "the sample names the enum's first value");
        await page.getByTestId("grpc-check").filter({ hasText: "valid for Order" }).waitFor();
        assert(!(await page.getByTestId("grpc-strip").isVisible()), "the strip goes once the services are loaded");
        assertEqual(await page.getByTestId("grpc-source").innerText(), "Server reflection", "source pill");
      },
    ],
    [
      "grpc: another method's example replaces an untouched one but never an edit",
      async () => {
        await pick("grpc-service", "hello.HelloService");
        await page.getByTestId("grpc-method").filter({ hasText: "SayHello (unary)" }).waitFor();
        await waitForComposer('"greeting": "greeting"');
        assertEqual(await page.getByTestId("grpc-input-type").innerText(), "HelloRequest", "input type");
        await setMessage('{"greeting": "mine"}');
        // The new method's example is asked for and then kept out of the edited message.
        await countAnswers(page);
        const samples = await answers(page, "grpc_sample_message");
        await pick("grpc-method", "LotsOfReplies (server streaming)");
        await waitForAnswer(page, "grpc_sample_message", samples);
        assert((await composerText()).includes('"mine"'), "the edit stays");
        await page.getByTestId("grpc-example").click();
        await waitForComposer('"greeting": "greeting"');
      },
    ],
    [
      "grpc: a wrong value gives one problem, its row and a mark under it",
      async () => {
        await setMessage('{"greeting": 5}');
        await page.getByTestId("grpc-check").filter({ hasText: "1 problem" }).waitFor();
        const row = page.getByTestId("grpc-problem");
        assertEqual(await row.count(), 1, "problem rows");
        assert((await row.innerText()).startsWith("$.greeting"), "the row names the path");
        const mark = page.locator(".cm-grpc-problem");
        await mark.waitFor();
        assertEqual(await mark.innerText(), "5", "marked text");
        assert((await mark.getAttribute("title")).startsWith("$.greeting: "), "the mark's tooltip");
        assertEqual(await page.getByTestId("grpc-problem-count").innerText(), "1", "sub-tab count");
        await setMessage('{"greeting": "ok"}');
        await page.getByTestId("grpc-check").filter({ hasText: "valid for HelloRequest" }).waitFor();
        assertEqual(await page.locator(".cm-grpc-problem").count(), 0, "marks after the fix");
      },
    ],
    [
      "grpc: the deadline field stores what parses and marks the rest",
      async () => {
        const cases = [
          ["2m", "2 m"],
          ["250ms", "250 ms"],
          ["30", "30 s"],
          ["1.5 m", "90 s"],
        ];
        for (const [typed, shown] of cases) {
          await typeDeadline(typed);
          await page.keyboard.press("Enter");
          assertEqual(await deadline().inputValue(), shown, typed);
          assertEqual(await deadline().getAttribute("aria-invalid"), "false", `${typed} valid`);
        }
        for (const typed of ["abc", "99999999 m"]) {
          await typeDeadline(typed);
          await page.keyboard.press("Enter");
          assertEqual(await deadline().getAttribute("aria-invalid"), "true", `${typed} invalid`);
          await page.keyboard.press("Escape");
          assertEqual(await deadline().inputValue(), "90 s", `Escape after ${typed}`);
          assertEqual(await deadline().getAttribute("aria-invalid"), "false", `${typed} after Escape`);
        }
        const stored = await page.evaluate(() => document.querySelector('[data-testid="grpc-deadline"]').value);
        assertEqual(stored, "90 s", "stored deadline");
        await typeDeadline("");
        await page.keyboard.press("Enter");
        assertEqual(await deadline().inputValue(), "", "no deadline");
      },
    ],
    [
      "grpc: CreateOrder answers a receipt and OK in green",
      async () => {
        await useDemo();
        await page.getByTestId("grpc-method").filter({ hasText: "CreateOrder (unary)" }).waitFor();
        await waitForComposer('"customer": "customer"');
        const pill = await finalStatus("OK (0)");
        assertEqual(await pill.getAttribute("data-colour"), "lime", "OK is green");
        const json = JSON.parse(await responseJson());
        assert(String(json.orderId).startsWith("ord_"), `receipt: ${JSON.stringify(json)}`);
      },
    ],
    [
      "grpc: SayHello by Ctrl+Enter, its metadata and connection",
      async () => {
        await pick("grpc-service", "hello.HelloService");
        await waitForComposer('"greeting": "greeting"');
        await finalStatus("OK (0)", { ctrlEnter: true });
        assertEqual(JSON.parse(await responseJson()), { reply: "hello greeting" }, "reply");
        await rtab("metadata");
        // The final status streams in as an event; what was sent comes with the engine's
        // answer to the invoke, which can arrive after it.
        await page.getByTestId("grpc-request-metadata").getByTestId("grpc-kv-row").filter({ hasText: "user-agent" }).waitFor();
        assert((await kvRows("grpc-headers")).some(([k]) => k === "x-demo-server"), "x-demo-server among the headers");
        const sent = await kvRows("grpc-request-metadata");
        assertEqual(sent.at(-1), ["user-agent", "Corvanite/0.1.0 grpc"], "last request metadata");
        await rtab("connection");
        assertEqual(await connectionValue("Protocol"), "HTTP/2 (h2c)", "protocol");
        assertEqual(await connectionValue("Deadline"), "None", "deadline");
        assertEqual(await connectionValue("Method"), "/hello.HelloService/SayHello", "method");
      },
    ],
    [
      "grpc: LotsOfReplies fills the Stream tab and the Response tab shows the latest",
      async () => {
        await pick("grpc-method", "LotsOfReplies (server streaming)");
        await finalStatus("OK (0)");
        await page.getByTestId("grpc-stream").waitFor();
        assertEqual(await page.getByTestId("grpc-row").count(), 11, "stream rows");
        assertEqual(await page.getByTestId("grpc-stream-state").innerText(), "Stream closed · 1 sent · 10 received", "footer");
        const direction = (name) => page.getByRole("radiogroup", { name: "Filter by direction" }).getByText(name, { exact: true }).click();
        await direction("Sent");
        await page.getByTestId("grpc-matches").filter({ hasText: "1 / 11" }).waitFor();
        assertEqual(await page.getByTestId("grpc-row").count(), 1, "sent rows");
        await direction("Received");
        await page.getByTestId("grpc-keyword").fill("#3 OF");
        await page.getByTestId("grpc-row").filter({ hasText: "hello greeting #3 of 10" }).waitFor();
        await page.getByTestId("grpc-matches").filter({ hasText: "1 / 11" }).waitFor();
        assertEqual(await page.getByTestId("grpc-row").count(), 1, "keyword rows");
        await page.getByTestId("grpc-keyword").fill("");
        await direction("All");
        await page.getByTestId("grpc-matches").waitFor({ state: "detached" });
        await rtab("response");
        await page.getByTestId("grpc-latest").filter({ hasText: "latest of 10" }).click();
        await page.getByTestId("grpc-stream").waitFor();
      },
    ],
    [
      "grpc: BidiHello sends twice, ends the stream and closes OK",
      async () => {
        await pick("grpc-method", "BidiHello (bidi streaming)");
        assert(await page.getByTestId("grpc-send").isDisabled(), "Send Message waits for Invoke");
        await page.getByTestId("grpc-invoke").click();
        await page.getByTestId("grpc-status").filter({ hasText: "Stream open" }).waitFor();
        for (let i = 1; i <= 2; i++) {
          await page.getByTestId("grpc-send").click();
          await page.waitForFunction(
            (n) => document.querySelectorAll('[data-testid="grpc-row"][data-direction="received"]').length >= n,
            i,
          );
        }
        await page.getByTestId("grpc-end-stream").click();
        await page.getByTestId("grpc-stream-state").filter({ hasText: /half-closed by client: yes|Stream closed/ }).waitFor();
        await page.locator('span.pill[data-testid="grpc-status"]').filter({ hasText: "OK (0)" }).waitFor();
        assertEqual(await page.locator('[data-testid="grpc-row"][data-direction="received"]').count(), 2, "two replies");
        assertEqual(await page.locator('[data-testid="grpc-row"][data-kind="end_of_stream"]').count(), 1, "the half-close in the stream");
      },
    ],
    [
      "grpc: Fail with code 5 ends NOT_FOUND in amber with a trailers-only response",
      async () => {
        await pick("grpc-service", "corvanite.demo.v1.DemoService");
        await pick("grpc-method", "Fail (unary)");
        await setMessage('{"code": 5}');
        const pill = await finalStatus("NOT_FOUND (5)");
        assertEqual(await pill.getAttribute("data-colour"), "yellow", "NOT_FOUND is amber");
        await rtab("response");
        await page.getByTestId("grpc-response-empty").filter({ hasText: "No response message." }).waitFor();
        assertEqual(await notice().innerText(), "Failing on purpose with NOT_FOUND", "notice");
        await rtab("metadata");
        await page.getByTestId("grpc-headers").filter({ hasText: "None (trailers-only response)." }).waitFor();
        assert((await kvRows("grpc-trailers")).some(([k]) => k === "x-demo-hint"), "x-demo-hint among the trailers");
      },
    ],
    [
      "grpc: Countdown cancelled by the user, then ended by a 1 s deadline",
      async () => {
        await pick("grpc-method", "Countdown (server streaming)");
        await setMessage('{"count": 20, "intervalMs": 1000}');
        await page.getByTestId("grpc-invoke").click();
        await page.getByTestId("grpc-cancel").click();
        await page.locator('span.pill[data-testid="grpc-status"]').filter({ hasText: "CANCELLED (1)" }).waitFor();
        assertEqual(await notice().innerText(), "Cancelled by you (ended by Corvanite)", "cancel notice");
        await typeDeadline("1 s");
        await page.keyboard.press("Enter");
        await finalStatus("DEADLINE_EXCEEDED (4)");
        const text = await notice().innerText();
        assertEqual(text.split("(ended by Corvanite)").length - 1, 1, `the phrase once: ${text}`);
        await typeDeadline("");
        await page.keyboard.press("Enter");
      },
    ],
    [
      "grpc: closing a tab mid-call drops its call from the engine",
      async () => {
        await page.getByTestId("grpc-invoke").click();
        await page.getByTestId("grpc-cancel").waitFor();
        const open = async () => (await callInPage(page, "grpc_open_calls", {})).data;
        // The button shows as the invoke leaves the window; the engine lists the call a moment later.
        let before = [];
        await pollUntil(async () => JSON.stringify((before = await open())) !== "[]", { step: 100 });
        assert(JSON.stringify(before).length > 2, `an open call is listed: ${JSON.stringify(before)}`);
        await page.keyboard.press("Control+w");
        let after = before;
        await pollUntil(async () => JSON.stringify((after = await open())) !== JSON.stringify(before), { step: 100 });
        assertEqual(after, [], "open calls after closing the tab");
      },
    ],
    [
      "grpc: the gRPC++ peer's status details: one decoded card, one of an unknown type",
      async () => {
        peer = await startGrpcPeer();
        await newGrpcTab();
        await page.getByTestId("grpc-url").click();
        await page.keyboard.insertText(`grpc://127.0.0.1:${peer.port}`);
        await page.getByTestId("grpc-tab-settings").click();
        await page.getByTestId("grpc-source-proto_files").check({ force: true });
        await page.getByRole("textbox", { name: "Import path" }).fill(GRPC_PROTO_DIR);
        await page.getByRole("button", { name: "Add folder" }).click();
        await page.getByRole("textbox", { name: ".proto file path" }).fill(TEST_PROTO);
        await page.getByTestId("grpc-proto-files").getByRole("button", { name: "Import .proto" }).click();
        await page.getByTestId("grpc-service").filter({ hasText: "grpc.testing." }).waitFor();
        await pick("grpc-service", "grpc.testing.TestService");
        await pick("grpc-method", "UnaryCall (unary)");
        await page.getByTestId("grpc-tab-message").click();
        await setMessage('{"responseStatus": {"code": 3, "message": "with details"}}');
        await finalStatus("INVALID_ARGUMENT (3)");
        const cards = page.getByTestId("grpc-detail");
        assertEqual(await cards.count(), 2, "detail cards");
        const texts = await cards.allInnerTexts();
        assertEqual(texts.filter((t) => t.includes(" bytes (type not in the loaded descriptors)")).length, 1, `unknown type: ${texts}`);
        assert(texts.some((t) => t.includes("google.protobuf.Duration") && t.includes("1.5")), `decoded Duration: ${texts}`);
      },
    ],
    [
      "grpc: .proto files load from typed paths; a broken file shows its error and keeps the old services",
      async () => {
        await newGrpcTab();
        await page.getByTestId("grpc-url").click();
        await page.keyboard.insertText("grpc://localhost:45124");
        await page.getByTestId("grpc-tab-settings").click();
        await page.getByTestId("grpc-source-proto_files").check({ force: true });
        await page.getByTestId("grpc-strip").filter({ hasText: "Import .proto files in Settings to pick a method." }).waitFor();
        await page.getByRole("textbox", { name: "Import path" }).fill(GRPC_PROTO_DIR);
        await page.getByRole("button", { name: "Add folder" }).click();
        await page.getByRole("textbox", { name: ".proto file path" }).fill(TEST_PROTO);
        await page.getByTestId("grpc-proto-files").getByRole("button", { name: "Import .proto" }).click();
        await page.getByTestId("grpc-service").filter({ hasText: "grpc.testing." }).waitFor();
        const services = await page.getByTestId("grpc-service").innerText();
        assertEqual(await page.getByTestId("grpc-source").innerText(), ".proto files", "source pill");

        const broken = join(protoDir, "broken.proto");
        writeFileSync(broken, 'syntax = "proto3";\nmessage Broken {\n  string name = 1\n}\n');
        await page.getByRole("textbox", { name: ".proto file path" }).fill(broken);
        await page.getByTestId("grpc-proto-files").getByRole("button", { name: "Import .proto" }).click();
        const error = page.getByTestId("grpc-strip-error");
        await error.waitFor();
        assert((await error.innerText()).includes("broken.proto"), `the error names the file: ${await error.innerText()}`);
        await page.getByTestId("grpc-strip").getByRole("button", { name: "Use demo server" }).waitFor();
        assertEqual(await page.getByTestId("grpc-service").innerText(), services, "the services loaded before stay");
      },
    ],
    [
      "grpc: the palette's demo tab stays on SayHello once its services load",
      async () => {
        await page.keyboard.press("Control+k");
        await page.getByRole("dialog").waitFor();
        await page.keyboard.insertText("Open Built-in Demo gRPC");
        await page.getByRole("option", { name: /Open Built-in Demo gRPC Server/ }).waitFor();
        await countAnswers(page);
        const loads = await answers(page, "grpc_load_descriptors");
        await openedTab(page, () => page.keyboard.press("Enter"));
        await page.getByTestId("grpc-method").filter({ hasText: "SayHello (unary)" }).waitFor();
        // The pickers swap their options as the services arrive; a spurious choice would
        // move them to the first service. The choice follows the loaded services at once.
        await waitForAnswer(page, "grpc_load_descriptors", loads);
        assertEqual(await page.getByTestId("grpc-service").innerText(), "hello.HelloService", "service after loading");
        assertEqual(await page.getByTestId("grpc-method").innerText(), "SayHello (unary)", "method after loading");
        await page.getByTestId("tab-name").filter({ hasText: "gRPC demo · SayHello" }).waitFor();
      },
    ],
    [
      "grpc: stop the browser and the server",
      async () => {
        await browser?.close();
        await server?.stop();
        peer?.stop();
        if (protoDir) rmSync(protoDir, { recursive: true, force: true });
      },
    ],
  ];
}
