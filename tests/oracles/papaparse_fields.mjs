// Papa Parse's reading of a CSV file with the delimiter given, as JSON on standard
// output: every row, the byte-order mark dropped, line ends detected by Papa Parse.
// Usage: node papaparse_fields.mjs <file> <delimiter>
import { readFileSync } from "node:fs";
import Papa from "papaparse";

let text = readFileSync(process.argv[2], "utf8");
if (text.charCodeAt(0) === 0xfeff) text = text.slice(1);
const result = Papa.parse(text, { delimiter: process.argv[3], quoteChar: '"', escapeChar: '"', header: false });
process.stdout.write(JSON.stringify(result.data));
