// The environment editor's texts and rules that depend only on the variables: counts,
// duplicate names, the filter, the reference a secret is stored under, the raw row.

import type { EnvironmentDetail, EnvironmentVariable } from "../gen/commands";
import { countPhrase } from "../lib/count_phrase";

export const ENVIRONMENT_COLORS: { name: string; hex: string }[] = [
  { name: "Green", hex: "#16a34a" },
  { name: "Amber", hex: "#d97706" },
  { name: "Red", hex: "#dc2626" },
  { name: "Purple", hex: "#7c3aed" },
  { name: "Blue", hex: "#2563eb" },
  { name: "Slate", hex: "#64748b" },
];

/** The custom colour input starts here when the environment has no colour. */
export const CUSTOM_COLOR_START = "#2563eb";

/** The keychain's name for the platform the web view says it runs on. */
export function keychainName(userAgent: string): string {
  if (userAgent.includes("Windows")) return "Windows Credential Manager";
  if (userAgent.includes("Mac")) return "macOS Keychain";
  return "OS keychain";
}

/** The keychain's own name, for a text that already says "the OS keychain": elsewhere
 *  the secrets live in the desktop's Secret Service. */
export function keychainOwnName(userAgent: string): string {
  const name = keychainName(userAgent);
  return name === "OS keychain" ? "Secret Service" : name;
}

export function plural(n: number, one: string, many: string): string {
  return n === 1 ? one : many;
}

/** The text a variable is stored as: a keychain reference for a secret, else its value. */
export function storageValueFor(environmentId: string, variable: Pick<EnvironmentVariable, "key" | "value" | "is_secret">): string {
  if (!variable.is_secret) return variable.value;
  return `$keychain:env:${environmentId}:${variable.key.trim() || "VARIABLE"}`;
}

/** Shown in place of a secret's value that the engine could not read from this keychain. */
export const UNREADABLE_SECRET_TEXT = "Not readable on this keychain";

/** The ids of the environment's secret variables whose value this keychain could not give
 *  (the engine leaves the list out when every secret read). */
export function unreadableSecretIds(environment: Pick<EnvironmentDetail, "unreadable_secrets"> | undefined): string[] {
  return [...(environment?.unreadable_secrets ?? [])];
}

/** Variables that count: those with a key. */
export function keyedVariables<T extends Pick<EnvironmentVariable, "key">>(variables: readonly T[]): T[] {
  return variables.filter((v) => v.key.trim() !== "");
}

export function secretCount(variables: readonly Pick<EnvironmentVariable, "key" | "is_secret">[]): number {
  return keyedVariables(variables).filter((v) => v.is_secret).length;
}

/** "<n> variable(s)", then " · <k> secret(s) in <keychain>" when there are secrets. */
export function variableCountLine(variables: readonly Pick<EnvironmentVariable, "key" | "is_secret">[], keychain: string): string {
  const n = keyedVariables(variables).length;
  const k = secretCount(variables);
  const line = `${n} ${plural(n, "variable", "variables")}`;
  return k > 0 ? `${line} · ${k} ${plural(k, "secret", "secrets")} in ${keychain}` : line;
}

/** Trimmed keys shared by two or more enabled variables, in first-seen order. Case
 *  counts: TOKEN and token are two names. */
export function duplicateNames(variables: readonly Pick<EnvironmentVariable, "key" | "enabled">[]): string[] {
  const seen = new Map<string, number>();
  for (const v of variables) {
    const key = v.key.trim();
    if (!v.enabled || !key) continue;
    seen.set(key, (seen.get(key) ?? 0) + 1);
  }
  return [...seen].filter(([, count]) => count > 1).map(([key]) => key);
}

export function duplicateWarning(names: readonly string[]): string | null {
  return names.length ? `Duplicate names: ${names.join(", ")}. Requests use only one of them.` : null;
}

/** Listed under the filter: the text occurs in the key or description, or in the value
 *  of a variable that is not secret. */
export function variableMatches(variable: Pick<EnvironmentVariable, "key" | "value" | "is_secret" | "description">, filter: string): boolean {
  const needle = filter.trim().toLowerCase();
  if (!needle) return true;
  const haystacks = [variable.key, variable.description, variable.is_secret ? "" : variable.value];
  return haystacks.some((text) => text.toLowerCase().includes(needle));
}

/** The delete confirmation: the variables, and the secrets leaving the keychain. */
export function deleteEnvironmentMessage(name: string, variables: readonly Pick<EnvironmentVariable, "key" | "is_secret">[]): string {
  const n = keyedVariables(variables).length;
  const k = secretCount(variables);
  let text = `Delete the environment "${name}" and its ${countPhrase(n, "variable")}?`;
  if (k > 0) text += ` Its ${k} secret ${plural(k, "value is", "values are")} removed from the OS keychain too.`;
  return `${text} This cannot be undone.`;
}

/** The save toast's message when the caller gives none. */
export function savedEnvironmentMessage(variables: readonly Pick<EnvironmentVariable, "is_secret">[]): string {
  if (variables.some((v) => v.is_secret)) {
    return "Secret values are in the OS keychain; only $keychain:<id> references are on disk.";
  }
  return `${variables.length} ${plural(variables.length, "variable", "variables")} saved.`;
}

/** The raw row as shown: re-indented with 2 spaces when it is JSON, else as stored. */
export function rawRowText(raw: string): string {
  try {
    return JSON.stringify(JSON.parse(raw), null, 2);
  } catch {
    return raw;
  }
}
