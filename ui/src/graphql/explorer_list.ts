// The rows of the schema explorer: the top level (root types, then every other type), a
// search across types and fields, and the sections of one type.

import type {
  GraphqlEnumValueInfo,
  GraphqlFieldInfo,
  GraphqlInputValueInfo,
  GraphqlSchema,
  GraphqlTypeInfo,
  GraphqlTypeKind,
} from "../gen/commands";
import type { BadgeColour } from "../workbench/pills";

export type ExplorerRow =
  | { kind: "header"; label: string }
  | { kind: "type"; type: GraphqlTypeInfo }
  | { kind: "field"; field: GraphqlFieldInfo; owner: string | null }
  | { kind: "input"; value: GraphqlInputValueInfo }
  | { kind: "enum"; value: GraphqlEnumValueInfo }
  | { kind: "member"; name: string };

export const HEADER_ROW_PX = 26;
export const ROW_PX = 44;

export const TYPE_KIND_PILLS: Record<GraphqlTypeKind, [string, BadgeColour]> = {
  object: ["type", "blue"],
  interface: ["interface", "teal"],
  union: ["union", "purple"],
  enum: ["enum", "yellow"],
  input_object: ["input", "orange"],
  scalar: ["scalar", "neutral"],
};

const typeIndexes = new WeakMap<GraphqlSchema, Map<string, GraphqlTypeInfo>>();

/** The schema's type of that name (looked up through an index made once per schema). */
export function findType(schema: GraphqlSchema, name: string): GraphqlTypeInfo | undefined {
  let index = typeIndexes.get(schema);
  if (!index) {
    index = new Map(schema.types.map((t) => [t.name, t]));
    typeIndexes.set(schema, index);
  }
  return index.get(name);
}

const isIntrospection = (t: GraphqlTypeInfo) => t.name.startsWith("__");

/** The number shown at the right of a type row: its fields, else input fields, else values. */
export function memberCount(type: GraphqlTypeInfo): number {
  return type.fields.length || type.input_fields.length || type.enum_values.length;
}

/** The explorer's rows for a navigation stack (its last name is the open type) and a search text. */
export function explorerRows(schema: GraphqlSchema, stack: readonly string[], search: string): ExplorerRow[] {
  const needle = search.trim().toLowerCase();
  const matches = (name: string) => !needle || name.toLowerCase().includes(needle);
  const open = stack.length > 0 ? findType(schema, stack[stack.length - 1]) : undefined;
  if (open) return typeRows(open, matches);

  const rows: ExplorerRow[] = [];
  if (needle) {
    const types = schema.types.filter((t) => !isIntrospection(t));
    for (const type of types) if (matches(type.name)) rows.push({ kind: "type", type });
    for (const type of types) {
      for (const field of type.fields) if (matches(field.name)) rows.push({ kind: "field", field, owner: type.name });
    }
    return rows;
  }
  const roots = [schema.query_type, schema.mutation_type, schema.subscription_type]
    .map((name) => (name ? findType(schema, name) : undefined))
    .filter((t): t is GraphqlTypeInfo => t !== undefined);
  if (roots.length > 0) {
    rows.push({ kind: "header", label: "Root types" });
    for (const type of roots) rows.push({ kind: "type", type });
  }
  const others = schema.types.filter((t) => !isIntrospection(t) && !roots.includes(t));
  if (others.length > 0) {
    rows.push({ kind: "header", label: "All types" });
    for (const type of others) rows.push({ kind: "type", type });
  }
  return rows;
}

function typeRows(type: GraphqlTypeInfo, matches: (name: string) => boolean): ExplorerRow[] {
  const rows: ExplorerRow[] = [];
  const section = <T>(label: string, items: readonly T[], row: (item: T) => ExplorerRow) => {
    if (items.length === 0) return;
    rows.push({ kind: "header", label });
    for (const item of items) rows.push(row(item));
  };
  section("Fields", type.fields.filter((f) => matches(f.name)), (field) => ({ kind: "field", field, owner: null }));
  section("Input fields", type.input_fields.filter((v) => matches(v.name)), (value) => ({ kind: "input", value }));
  section("Values", type.enum_values.filter((v) => matches(v.name)), (value) => ({ kind: "enum", value }));
  section(
    type.kind === "union" ? "Members" : "Implemented by",
    type.possible_types.filter((name) => matches(name)),
    (name) => ({ kind: "member", name }),
  );
  section("Implements", type.interfaces, (name) => ({ kind: "member", name }));
  return rows;
}

/** A field's signature after its name: "(a: T, b: U)" when it has arguments. */
export function argumentList(field: GraphqlFieldInfo): string {
  return field.args.length ? `(${field.args.map((a) => `${a.name}: ${a.type}`).join(", ")})` : "";
}
