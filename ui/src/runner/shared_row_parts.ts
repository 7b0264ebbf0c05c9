// The parts a run's rows repeat, held once: a run of thousands of iterations sends the same
// URL and the same test results in most of its steps, and each arrives as its own string,
// array and objects. As rows arrive, each step's URL and test list is replaced by an equal
// one already held, so the rows kept for the screen hold one copy of each; the copies just
// read die young, where kept they would be carried by every collection of the page's heap.
// Rows never change once they have arrived, which is what makes sharing their parts safe.

import type { DataRunRow, ScriptTestResult } from "../gen/commands";

/** Distinct URLs and test lists held for one run, at most: past it, new ones are kept as
 *  they came. */
export const SHARED_PARTS_LIMIT = 4096;

const NO_TESTS: ScriptTestResult[] = [];

export class SharedRowParts {
  private urls = new Map<string, string>();
  private tests = new Map<string, ScriptTestResult[]>();

  /** Replaces, in place, the URL and test list of each step of `rows` by the equal ones
   *  held; answers the rows. */
  take<R extends readonly DataRunRow[]>(rows: R): R {
    for (const row of rows) {
      for (const step of row.steps) {
        step.url = this.shared(this.urls, step.url, step.url);
        const list = step.tests;
        step.tests = list.length === 0 ? NO_TESTS : this.shared(this.tests, testsKey(list), list);
      }
    }
    return rows;
  }

  private shared<V>(held: Map<string, V>, key: string, value: V): V {
    const found = held.get(key);
    if (found !== undefined) return found;
    if (held.size < SHARED_PARTS_LIMIT) held.set(key, value);
    return value;
  }
}

/** A text that equal test lists share and no two different ones do: each field with its
 *  length before it. */
function testsKey(tests: readonly ScriptTestResult[]): string {
  let key = "";
  for (const t of tests) {
    const error = t.error === null ? "-" : `${t.error.length}:${t.error}`;
    key += `${t.name.length}:${t.name}${t.status.length}:${t.status}${error};`;
  }
  return key;
}
