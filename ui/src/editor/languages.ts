// Language modes of the code editor; any other name means plain text. JSON is built in;
// the others are fetched on first use so that the first paint does not wait for them.

import { json } from "@codemirror/lang-json";
import type { Extension } from "@codemirror/state";

/** What can be applied at once: JSON, or nothing until the mode has loaded. */
export function initialLanguage(name: string): Extension {
  return name === "json" ? json() : [];
}

export async function loadLanguage(name: string): Promise<Extension> {
  switch (name) {
    case "json": return json();
    case "xml": return (await import("@codemirror/lang-xml")).xml();
    case "html": return (await import("@codemirror/lang-html")).html();
    case "javascript": return (await import("@codemirror/lang-javascript")).javascript();
    case "yaml": return (await import("@codemirror/lang-yaml")).yaml();
    case "graphql": return (await import("./graphql_mode")).graphqlLanguage;
    default: return [];
  }
}
