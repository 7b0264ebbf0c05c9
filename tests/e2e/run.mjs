// Browser and window checks of the interface. Usage: scripts/with-keyring node tests/e2e/run.mjs
// (without the keyring, the checks that save secrets skip).
import { bodyToggleTests } from "./body_toggles.test.mjs";
import { codeSnippetTests } from "./code_snippet.test.mjs";
import { collectionTests } from "./collections.test.mjs";
import { environmentTests } from "./environments.test.mjs";
import { headlessTests } from "./headless.test.mjs";
import { historyTests } from "./history.test.mjs";
import { runTests } from "./harness.mjs";
import { windowTests } from "./window.test.mjs";
import { windowCollectionTests } from "./window_collections.test.mjs";
import { windowViewTests } from "./window_views.test.mjs";
import { workbenchTests } from "./workbench.test.mjs";

const failures = await runTests([...headlessTests(), ...workbenchTests(), ...bodyToggleTests(), ...codeSnippetTests(), ...environmentTests(), ...historyTests(), ...collectionTests(), ...windowTests(), ...windowViewTests(), ...windowCollectionTests()]);
process.exit(failures ? 1 : 0);
