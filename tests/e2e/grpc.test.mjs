// The gRPC tab in Chromium against `corvanite --serve`, whose built-in demo gRPC server
// takes a free port of its own (the tab's grpc://localhost:45124 is pointed there), and
// .proto files from Debian's grpc-proto.

import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { assert, assertEqual, callInPage, launchBrowser, outputDir, startHeadless, waitForEngine } from "./harness.mjs";

const GRPC_PROTO_DIR = "/usr/share/grpc-proto";
const TEST_PROTO = `${GRPC_PROTO_DIR}/grpc/testing/test.proto`;

export function grpcTests() {
  let server;
  let browser;
  let page;
  let protoDir;

  const panel = () => page.getByTestId("grpc-panel");
  const composer = () => page.getByRole("textbox", { name: "gRPC request message (JSON)" });
  const composerText = () => composer().innerText();
  const status = () => page.getByTestId("grpc-status");
  const notice = () => page.getByTestId("grpc-notice");

  const newGrpcTab = async () => {
    await page.getByTestId("new-request-menu").click();
    await page.getByRole("menuitem", { name: "New gRPC Request" }).click();
    await panel().waitFor();
  };
  const pick = async (testId, option) => {
    await page.getByTestId(testId).click();
    await page.getByRole("option", { name: option, exact: true }).click();
    await page.getByTestId(testId).filter({ hasText: option }).waitFor({ timeout: 5000 });
  };
  const waitForComposer = (text) =>
    page.waitForFunction(
      (t) => document.querySelector('[aria-label="gRPC request message (JSON)"]')?.textContent.includes(t),
      text,
      { timeout: 10000 },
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
    await page.getByTestId("grpc-method").filter({ hasText: "(" }).waitFor({ timeout: 15000 });
  };
  const deadline = () => page.getByTestId("grpc-deadline");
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
        await page.getByTestId("grpc-service").filter({ hasText: "corvanite.demo.v1.DemoService" }).waitFor({ timeout: 15000 });
        await page.getByTestId("grpc-method").filter({ hasText: "CreateOrder (unary)" }).waitFor();
        assertEqual(await page.getByRole("textbox", { name: "gRPC server address" }).innerText(), "grpc://localhost:45124", "URL");
        await waitForComposer('"customer": "customer"');
        assert((await composerText()).includes('"priority": "PRIORITY_LOW"'), "the sample names the enum's first value");
        await page.getByTestId("grpc-check").filter({ hasText: "valid for Order" }).waitFor({ timeout: 5000 });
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
        await pick("grpc-method", "LotsOfReplies (server streaming)");
        await page.waitForTimeout(500);
        assert((await composerText()).includes('"mine"'), "the edit stays");
        await page.getByTestId("grpc-example").click();
        await waitForComposer('"greeting": "greeting"');
      },
    ],
    [
      "grpc: a wrong value gives one problem, its row and a mark under it",
      async () => {
        await setMessage('{"greeting": 5}');
        await page.getByTestId("grpc-check").filter({ hasText: "1 problem" }).waitFor({ timeout: 5000 });
        const row = page.getByTestId("grpc-problem");
        assertEqual(await row.count(), 1, "problem rows");
        assert((await row.innerText()).startsWith("$.greeting"), "the row names the path");
        const mark = page.locator(".cm-grpc-problem");
        await mark.waitFor({ timeout: 5000 });
        assertEqual(await mark.innerText(), "5", "marked text");
        assert((await mark.getAttribute("title")).startsWith("$.greeting: "), "the mark's tooltip");
        assertEqual(await page.getByTestId("grpc-problem-count").innerText(), "1", "sub-tab count");
        await setMessage('{"greeting": "ok"}');
        await page.getByTestId("grpc-check").filter({ hasText: "valid for HelloRequest" }).waitFor({ timeout: 5000 });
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
        await page.getByTestId("grpc-service").filter({ hasText: "grpc.testing." }).waitFor({ timeout: 15000 });
        const services = await page.getByTestId("grpc-service").innerText();
        assertEqual(await page.getByTestId("grpc-source").innerText(), ".proto files", "source pill");

        const broken = join(protoDir, "broken.proto");
        writeFileSync(broken, 'syntax = "proto3";\nmessage Broken {\n  string name = 1\n}\n');
        await page.getByRole("textbox", { name: ".proto file path" }).fill(broken);
        await page.getByTestId("grpc-proto-files").getByRole("button", { name: "Import .proto" }).click();
        const error = page.getByTestId("grpc-strip-error");
        await error.waitFor({ timeout: 15000 });
        assert((await error.innerText()).includes("broken.proto"), `the error names the file: ${await error.innerText()}`);
        await page.getByTestId("grpc-strip").getByRole("button", { name: "Use demo server" }).waitFor();
        assertEqual(await page.getByTestId("grpc-service").innerText(), services, "the services loaded before stay");
      },
    ],
    [
      "grpc: stop the browser and the server",
      async () => {
        await browser?.close();
        await server?.stop();
        if (protoDir) rmSync(protoDir, { recursive: true, force: true });
      },
    ],
  ];
}
