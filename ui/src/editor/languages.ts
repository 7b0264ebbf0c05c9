// Language modes of the code editor; any other name means plain text.

import { html } from "@codemirror/lang-html";
import { javascript } from "@codemirror/lang-javascript";
import { json } from "@codemirror/lang-json";
import { xml } from "@codemirror/lang-xml";
import { yaml } from "@codemirror/lang-yaml";
import type { Extension } from "@codemirror/state";

export function languageMode(name: string): Extension {
  switch (name) {
    case "json": return json();
    case "xml": return xml();
    case "html": return html();
    case "javascript": return javascript();
    case "yaml": return yaml();
    default: return [];
  }
}
