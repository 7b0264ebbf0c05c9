// The rows of the JSON tree: depth-first, each with its JSONPath.

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };

export interface TreeRow {
  path: string;
  label: string | undefined;
  depth: number;
  value: JsonValue;
  /** Member count for arrays and objects, undefined for scalars. */
  size: number | undefined;
  isArray: boolean;
}

const IDENTIFIER = /^[A-Za-z_$][A-Za-z0-9_$]*$/;

export function childPath(parent: string, key: string | number): string {
  if (typeof key === "number") return `${parent}[${key}]`;
  return IDENTIFIER.test(key) ? `${parent}.${key}` : `${parent}[${JSON.stringify(key)}]`;
}

const isContainer = (v: JsonValue): v is JsonValue[] | { [key: string]: JsonValue } =>
  v !== null && typeof v === "object";

/** Visible rows: a container is open when its depth is below `openDepth`, unless its
 *  path is in `toggled` (which flips it). */
export function treeRows(root: JsonValue, openDepth: number, toggled: ReadonlySet<string>): TreeRow[] {
  const rows: TreeRow[] = [];
  const visit = (value: JsonValue, path: string, label: string | undefined, depth: number) => {
    const container = isContainer(value);
    const entries: [string | number, JsonValue][] = !container
      ? []
      : Array.isArray(value)
        ? value.map((v, i) => [i, v])
        : Object.entries(value);
    rows.push({ path, label, depth, value, size: container ? entries.length : undefined, isArray: Array.isArray(value) });
    if (!container) return;
    const open = (depth < openDepth) !== toggled.has(path);
    if (!open) return;
    for (const [key, child] of entries) visit(child, childPath(path, key), String(key), depth + 1);
  };
  visit(root, "$", undefined, 0);
  return rows;
}

export function isOpen(row: TreeRow, openDepth: number, toggled: ReadonlySet<string>): boolean {
  return (row.depth < openDepth) !== toggled.has(row.path);
}

/** A scalar as shown: texts as JSON strings, the rest as their plain text. */
export function scalarText(value: JsonValue): string {
  return typeof value === "string" ? JSON.stringify(value) : String(value);
}
