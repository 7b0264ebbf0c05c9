// Reference results for the JSONPath tests: reads [{"document": path, "queries": [..]}]
// from the file named first and prints, per case, per query, the selected values or
// {"invalid": message}. Uses jsonpath-rfc9535 from ui/node_modules.
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const root = fileURLToPath(new URL("../../../", import.meta.url));
const entry = createRequire(join(root, "ui/package.json")).resolve("jsonpath-rfc9535");
const { query } = await import(pathToFileURL(entry).href);

const cases = JSON.parse(readFileSync(process.argv[2], "utf8"));
const out = cases.map((c) => {
  const document = JSON.parse(readFileSync(c.document, "utf8"));
  return c.queries.map((q) => {
    try {
      return query(document, q);
    } catch (e) {
      return { invalid: String(e.message ?? e) };
    }
  });
});
process.stdout.write(JSON.stringify(out));
