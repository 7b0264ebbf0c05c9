// What the create page sends: the starter routes of a new server, the port typed, the
// name shown, and the source built from the chosen card.

import type { MockRoute, MockServerSource } from "../gen/commands";
import { reasonPhrase } from "../lib/http_reasons";

export type MockSourceKind = "scratch" | "collection" | "openapi";

export interface StarterRow {
  method: string;
  path: string;
  status: number;
  body: string;
}

export const STARTER_METHODS = ["GET", "POST", "PUT", "PATCH", "DELETE"] as const;

export function starterRows(): StarterRow[] {
  return [
    { method: "GET", path: "/users", status: 200, body: '[{"id": 1, "name": "Qena"}, {"id": 2, "name": "Dovik"}]' },
    { method: "GET", path: "/users/:id", status: 200, body: '{"id": "{{request.path.id}}", "name": "Qena"}' },
    { method: "POST", path: "/users", status: 201, body: '{"id": "{{$uuid}}", "name": "{{request.json.name}}"}' },
  ];
}

export function blankStarterRow(): StarterRow {
  return { method: "GET", path: "", status: 200, body: '{"ok": true}' };
}

export const CREATE_PORT_PROBLEM = "The port must be a number from 1 to 65535, or empty to pick one.";

/** A status field's value: a text that is no number, or 0, is 200. */
export function starterStatus(text: string): number {
  const n = Math.round(Number(text));
  return Number.isFinite(n) && n !== 0 ? n : 200;
}

export function routeFromStarter(row: StarterRow): MockRoute {
  const path = row.path.trim() || "/";
  const hasBody = row.body.trim() !== "";
  return {
    id: "",
    name: "",
    enabled: true,
    method: row.method,
    path,
    responses: [
      {
        id: "",
        name: reasonPhrase(row.status),
        status: row.status,
        headers: hasBody ? [{ id: "", key: "Content-Type", value: "application/json", description: "", enabled: true }] : [],
        body: row.body,
        delay_ms: 0,
      },
    ],
    rules: [],
    default_response_id: "",
    script: "",
    origin: "manual",
    origin_label: "",
    origin_id: null,
    hits: 0,
  };
}

export interface SourceChoice {
  kind: MockSourceKind;
  rows: readonly StarterRow[];
  collectionId: string | null;
  openapiPath: string | null;
}

/** The source of the draft, or null while the chosen card lacks its collection or file. */
export function draftSource(choice: SourceChoice): MockServerSource | null {
  if (choice.kind === "collection") return choice.collectionId ? { kind: "collection", collection_id: choice.collectionId } : null;
  if (choice.kind === "openapi") return choice.openapiPath ? { kind: "openapi", path: choice.openapiPath } : null;
  return { kind: "blank", routes: choice.rows.filter((row) => row.path.trim() !== "").map(routeFromStarter) };
}

/** The name field's placeholder. */
export function namePlaceholder(kind: MockSourceKind, serverCount: number, collectionName: string | null, fileChosen: boolean): string {
  if (kind === "collection") return collectionName || "Mock server";
  if (kind === "openapi") return fileChosen ? "Name from the spec title" : "Mock server";
  return serverCount > 0 ? `Mock server ${serverCount + 1}` : "My mock server";
}

/** The name sent: the typed one, else the placeholder; an OpenAPI server left unnamed
 *  takes its specification's title, so it stays empty. */
export function draftName(kind: MockSourceKind, typed: string, placeholder: string): string {
  const name = typed.trim();
  if (name || kind === "openapi") return name;
  return placeholder;
}
