// Browser and window checks of the interface. Usage: scripts/with-keyring node tests/e2e/run.mjs
// (without the keyring, the checks that save secrets skip). The window checks (the desktop app
// under Xvfb) and the browser checks run side by side in two processes of their own, as most
// of each check is spent waiting on the page; `--group window` or `--group browser` runs one.
// When both run, a few browser suites run in the window checks' process, so that the two
// processes take about as long.
import { spawn } from "node:child_process";
import { fileURLToPath } from "node:url";
import { authTests } from "./auth.test.mjs";
import { bodyToggleTests } from "./body_toggles.test.mjs";
import { chainingTests } from "./chaining.test.mjs";
import { codeSnippetTests } from "./code_snippet.test.mjs";
import { collectionTests } from "./collections.test.mjs";
import { collectionFileTests } from "./collection_files.test.mjs";
import { requestSaveTests } from "./request_saves.test.mjs";
import { environmentTests } from "./environments.test.mjs";
import { headlessTests } from "./headless.test.mjs";
import { responseViewTests } from "./response_views.test.mjs";
import { historyTests } from "./history.test.mjs";
import { importExportTests } from "./import_export.test.mjs";
import { mqttTests } from "./mqtt.test.mjs";
import { responseDiffTests } from "./response_diff.test.mjs";
import { runTests } from "./harness.mjs";
import { scriptTests } from "./scripts.test.mjs";
import { servedFileTests } from "./served_files.test.mjs";
import { settingsTests } from "./settings.test.mjs";
import { shellTests } from "./shell.test.mjs";
import { socketIoTests } from "./socketio.test.mjs";
import { windowTests } from "./window.test.mjs";
import { windowAuthTests } from "./window_auth.test.mjs";
import { windowChainingTests } from "./window_chaining.test.mjs";
import { windowCollectionTests } from "./window_collections.test.mjs";
import { windowSettingsTests } from "./window_settings.test.mjs";
import { windowViewTests } from "./window_views.test.mjs";
import { windowWebSocketTests } from "./window_websocket.test.mjs";
import { windowGraphqlTests } from "./window_graphql.test.mjs";
import { windowLiveTests } from "./window_live.test.mjs";
import { windowDiffTests } from "./window_diff.test.mjs";
import { windowImportExportTests } from "./window_import_export.test.mjs";
import { windowScriptTests } from "./window_scripts.test.mjs";
import { windowShellTests } from "./window_shell.test.mjs";
import { proxyTests } from "./proxy.test.mjs";
import { webhookTests } from "./webhook.test.mjs";
import { heldDatabaseTests } from "./held_database.test.mjs";
import { heldDatabaseWriteTests } from "./held_database_writes.test.mjs";
import { proxyWindowTests } from "./proxy_window.test.mjs";
import { webhookWindowTests } from "./webhook_window.test.mjs";
import { mockTests } from "./mock.test.mjs";
import { mockWindowTests } from "./mock_window.test.mjs";
import { webSocketTests } from "./websocket.test.mjs";
import { graphqlTests } from "./graphql.test.mjs";
import { grpcTests } from "./grpc.test.mjs";
import { windowGrpcTests } from "./window_grpc.test.mjs";
import { workbenchTests } from "./workbench.test.mjs";
import { runnerSetupTests } from "./runner_setup.test.mjs";
import { windowRunnerTests } from "./window_runner.test.mjs";
import { runnerResultsTests } from "./runner_results.test.mjs";
import { flowTests } from "./flows.test.mjs";
import { windowFlowTests } from "./window_flows.test.mjs";
import { flowCanvasTests } from "./flow_canvas.test.mjs";
import { loadTestReportTests } from "./loadtest_report.test.mjs";
import { mockRouteTests } from "./mock_routes.test.mjs";
import { chaosLabTests } from "./chaoslab.test.mjs";
import { chaosLabWindowTests } from "./chaoslab_window.test.mjs";
import { flowPanelTests } from "./flow_panels.test.mjs";
import { scheduleTests } from "./schedules.test.mjs";
import { windowScheduleTests } from "./window_schedules.test.mjs";
import { loadTestStudioTests } from "./loadtest_studio.test.mjs";
import { loadTestLiveTests } from "./loadtest_live.test.mjs";
import { loadTestWindowTests } from "./loadtest_window.test.mjs";
import { pluginUseTests } from "./plugin_uses.test.mjs";
import { proxyInspectorTests } from "./proxy_inspector.test.mjs";
import { smallViewTests } from "./small_views.test.mjs";
import { windowSmallViewTests } from "./window_small_views.test.mjs";

// One suite per line, so that new suites merge without touching their neighbours.
const suites = [
  headlessTests,
  workbenchTests,
  shellTests,
  responseViewTests,
  bodyToggleTests,
  codeSnippetTests,
  scriptTests,
  authTests,
  chainingTests,
  environmentTests,
  historyTests,
  responseDiffTests,
  collectionTests,
  collectionFileTests,
  requestSaveTests,
  settingsTests,
  importExportTests,
  servedFileTests,
  webSocketTests,
  graphqlTests,
  mqttTests,
  socketIoTests,
  grpcTests,
  proxyTests,
  webhookTests,
  heldDatabaseTests,
  heldDatabaseWriteTests,
  windowTests,
  windowViewTests,
  windowCollectionTests,
  windowSettingsTests,
  windowAuthTests,
  windowChainingTests,
  windowDiffTests,
  windowScriptTests,
  windowImportExportTests,
  windowWebSocketTests,
  windowGraphqlTests,
  windowLiveTests,
  windowGrpcTests,
  windowShellTests,
  proxyWindowTests,
  webhookWindowTests,
  runnerSetupTests,
  windowRunnerTests,
  runnerResultsTests,
  mockTests,
  mockWindowTests,
  flowTests,
  windowFlowTests,
  flowCanvasTests,
  loadTestReportTests,
  mockRouteTests,
  chaosLabTests,
  chaosLabWindowTests,
  flowPanelTests,
  scheduleTests,
  windowScheduleTests,
  loadTestStudioTests,
  loadTestLiveTests,
  loadTestWindowTests,
  pluginUseTests,
  proxyInspectorTests,
  smallViewTests,
  windowSmallViewTests,
];


/** The window checks are the suites that start the desktop app itself. */
const isWindowSuite = (suite) => /^window|Window/.test(suite.name);

/** Browser suites that, when both groups run, run in the window checks' process: the window
 *  checks alone end 45 to 75 s before the browser checks on two CPUs, and these (about half
 *  of that) even the two processes out. */
const browserSuitesInTheWindowProcess = new Set([mockRouteTests]);

/** Runs both groups as child processes at once, passing their lines through as they come. */
async function runBothGroups() {
  const self = fileURLToPath(import.meta.url);
  const codes = await Promise.all(
    ["browser", "window"].map(
      (group) =>
        new Promise((resolve) => {
          const child = spawn(process.execPath, [self, "--group", group, "--evened"], { stdio: ["ignore", "inherit", "inherit"] });
          child.on("error", (error) => {
            console.log(`FAIL the ${group} checks did not start: ${error.message}`);
            resolve(1);
          });
          child.on("exit", (code, signal) => resolve(code ?? (signal ? 1 : 0)));
        }),
    ),
  );
  return codes.some((code) => code !== 0) ? 1 : 0;
}

const groupAt = process.argv.indexOf("--group");
if (groupAt < 0) {
  process.exit(await runBothGroups());
}
const group = process.argv[groupAt + 1];
if (group !== "window" && group !== "browser") {
  console.error(`run.mjs: unknown group "${group ?? ""}" (window or browser)`);
  process.exit(2);
}
// `--evened` (both groups running): the window checks' process takes the browser suites named
// above too, and the browser checks' process leaves them out.
const evened = process.argv.includes("--evened");
const inProcess = (suite) =>
  evened && browserSuitesInTheWindowProcess.has(suite) ? group === "window" : isWindowSuite(suite) === (group === "window");
const chosen = suites.filter(inProcess);
const moved = evened ? suites.filter((suite) => browserSuitesInTheWindowProcess.has(suite)).length : 0;
const label = !moved ? group : group === "window" ? `window and ${moved} browser suite(s)` : `browser less ${moved} suite(s)`;
const failures = await runTests(chosen.flatMap((suite) => suite()), { label });
process.exit(failures ? 1 : 0);
