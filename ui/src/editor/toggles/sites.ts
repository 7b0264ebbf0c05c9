// The sites of a body by its language, as the engine's body toggles spell their paths.

import { findJsonSites } from "./json_sites";
import { findMarkupSites } from "./markup_sites";
import type { ToggleSite } from "./site";
import { findYamlSites } from "./yaml_sites";

export type { ToggleSite } from "./site";

export type ToggleLanguageName = "json" | "xml" | "html" | "yaml";

/** Bodies longer than this (characters) get no sites: 256 KB. */
export const MAX_TOGGLE_CHARS = 256 * 1024;

export function isToggleLanguage(language: string): language is ToggleLanguageName {
  return language === "json" || language === "xml" || language === "html" || language === "yaml";
}

export function findSites(text: string, language: ToggleLanguageName): ToggleSite[] {
  switch (language) {
    case "json":
      return findJsonSites(text);
    case "yaml":
      return findYamlSites(text);
    case "xml":
      return findMarkupSites(text, false);
    case "html":
      return findMarkupSites(text, true);
  }
}

/** "2 unticked keys are kept here but not sent." */
export function untickedSummary(count: number, language: ToggleLanguageName): string {
  const element = language === "xml" || language === "html";
  const noun = element ? (count === 1 ? "element" : "elements") : count === 1 ? "key" : "keys";
  return `${count} unticked ${noun} ${count === 1 ? "is" : "are"} kept here but not sent.`;
}
