// Browser and window checks of the interface. Usage: node tests/e2e/run.mjs
import { bodyToggleTests } from "./body_toggles.test.mjs";
import { headlessTests } from "./headless.test.mjs";
import { runTests } from "./harness.mjs";
import { windowTests } from "./window.test.mjs";
import { workbenchTests } from "./workbench.test.mjs";

const failures = await runTests([...headlessTests(), ...workbenchTests(), ...bodyToggleTests(), ...windowTests()]);
process.exit(failures ? 1 : 0);
