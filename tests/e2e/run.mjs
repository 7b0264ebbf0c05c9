// Browser and window checks of the interface. Usage: node tests/e2e/run.mjs
import { headlessTests } from "./headless.test.mjs";
import { runTests } from "./harness.mjs";
import { windowTests } from "./window.test.mjs";

const failures = await runTests([...headlessTests(), ...windowTests()]);
process.exit(failures ? 1 : 0);
