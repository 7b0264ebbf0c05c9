// Fire times from npm cron-parser for the cases on stdin: a JSON list of
// {"expr": six or seven fields (seconds first), "tz": zone name, "start": Unix seconds,
// "count": n}. Prints one JSON list per case: Unix seconds, or {"error": text}.
import { readFileSync } from "node:fs";
import { CronExpressionParser } from "cron-parser";

const cases = JSON.parse(readFileSync(0, "utf8"));
const out = cases.map((c) => {
  try {
    const it = CronExpressionParser.parse(c.expr, { currentDate: new Date(c.start * 1000), tz: c.tz });
    return Array.from({ length: c.count }, () => it.next().getTime() / 1000);
  } catch (error) {
    return { error: String(error) };
  }
});
process.stdout.write(JSON.stringify(out));
