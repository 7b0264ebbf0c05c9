// Reads a JSON array of texts on stdin and prints, for each, the pairs that Node's
// URLSearchParams reads from it: [[name, value], ...].
import { readFileSync } from "node:fs";

const texts = JSON.parse(readFileSync(0, "utf8"));
process.stdout.write(JSON.stringify(texts.map((text) => [...new URLSearchParams(text)])));
