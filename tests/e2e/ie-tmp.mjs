import { importExportTests } from './import_export.test.mjs';
import { runTests } from './harness.mjs';
const f = await runTests([...importExportTests()]);
process.exit(f ? 1 : 0);
