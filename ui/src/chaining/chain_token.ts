// The `{{$chain(...)}}` reference as the interface writes and reads it: the selection it
// stands for, its text, the policy texts, the age text and the one-line summary.

import { formatAge } from "../lib/format";

export type ChainSourceKind = "body" | "header" | "cookie";
export type ChainPolicy = "if_missing_or_expired" | "last_response" | "always_run";

export interface ChainSelection {
  requestId: string;
  source: ChainSourceKind;
  /** A JSONPath for "body", a header or cookie name otherwise. */
  path: string;
  policy: ChainPolicy;
  /** Freshness limit of "if_missing_or_expired", in seconds. */
  maxAgeSecs: number;
}

export const DEFAULT_MAX_AGE_SECS = 300;

export const CHAIN_SOURCES: readonly ChainSourceKind[] = ["body", "header", "cookie"];

export interface PolicyTexts {
  id: ChainPolicy;
  label: string;
  hint: string;
  /** The hover card's sentence; the age text follows it for "if_missing_or_expired". */
  sentence: string;
}

/** In the order the dialog lists them. */
export const CHAIN_POLICIES: readonly PolicyTexts[] = [
  {
    id: "if_missing_or_expired",
    label: "Run it first if missing or older than…",
    hint: "Uses the stored response while it is fresh; otherwise sends the request first.",
    sentence: "Runs it first if missing or older than ",
  },
  { id: "last_response", label: "Use its last response", hint: "Never sends it automatically.", sentence: "Uses its last response" },
  { id: "always_run", label: "Always run it first", hint: "Sends it before every send of this request.", sentence: "Always runs it first" },
];

export function policyTexts(policy: ChainPolicy): PolicyTexts {
  return CHAIN_POLICIES.find((p) => p.id === policy)!;
}

/** The hover card's sentence for a reference's policy. */
export function policySentence(selection: ChainSelection): string {
  const texts = policyTexts(selection.policy);
  return selection.policy === "if_missing_or_expired" ? texts.sentence + chainAgeText(selection.maxAgeSecs) : texts.sentence;
}

/** "45s", "2 min", "2 h", "2 d". */
export const chainAgeText = formatAge;

/** A JSON text whose braces are written as escapes: a brace inside an argument would
 *  otherwise end the reference early for every reader that looks for "}}" or refuses
 *  braces between "{{" and "}}". JSON readers give the same text back. */
function jsonArgument(text: string): string {
  return JSON.stringify(text).replace(/[{}]/g, (c) => (c === "{" ? "\\u007b" : "\\u007d"));
}

/** A maximum age as written: a whole number of seconds, never below 0; anything that is
 *  not a number counts as 0. */
export function writtenMaxAge(secs: number): number {
  return Number.isFinite(secs) ? Math.max(0, Math.round(secs)) : 0;
}

/** The chain token. The fifth argument is written only for "if_missing_or_expired". */
export function chainToken(selection: ChainSelection): string {
  const args = [selection.requestId, selection.source, selection.path, selection.policy].map(jsonArgument);
  if (selection.policy === "if_missing_or_expired") args.push(String(writtenMaxAge(selection.maxAgeSecs)));
  return `{{$chain(${args.join(", ")})}}`;
}

const isPolicy = (text: string): text is ChainPolicy => CHAIN_POLICIES.some((p) => p.id === text);
const isSource = (text: unknown): text is ChainSourceKind => typeof text === "string" && (CHAIN_SOURCES as readonly string[]).includes(text);

/** Reads a reference's inner text (what stands between the braces); undefined when it is
 *  not a valid chain reference. */
export function parseChainToken(inner: string): ChainSelection | undefined {
  const text = inner.trim();
  if (!text.startsWith("$chain")) return undefined;
  const call = text.slice("$chain".length).trim();
  if (call.length < 2 || !call.startsWith("(") || !call.endsWith(")")) return undefined;
  let items: unknown;
  try {
    items = JSON.parse(`[${call.slice(1, -1)}]`);
  } catch {
    return undefined;
  }
  if (!Array.isArray(items)) return undefined;
  const [requestId, source, path, policyItem, maxAgeItem] = items as unknown[];
  if (typeof requestId !== "string" || !requestId.trim()) return undefined;
  if (!isSource(source)) return undefined;
  if (typeof path !== "string" || !path.trim()) return undefined;
  const policy = typeof policyItem === "string" && policyItem !== "" ? policyItem : "last_response";
  if (!isPolicy(policy)) return undefined;
  let maxAgeSecs: number;
  if (typeof maxAgeItem === "number") maxAgeSecs = maxAgeItem;
  else {
    const numeric = Number(maxAgeItem);
    maxAgeSecs = maxAgeItem === undefined || Number.isNaN(numeric) || numeric === 0 ? DEFAULT_MAX_AGE_SECS : numeric;
  }
  return { requestId, source, path, policy, maxAgeSecs };
}

/** The pill's and hover card's summary: the path for "body", else "header Authorization". */
export function chainSummary(selection: Pick<ChainSelection, "source" | "path">): string {
  return selection.source === "body" ? selection.path : `${selection.source} ${selection.path}`;
}

/** The pill's label: the source request's name (or "missing request") and the summary, or
 *  "invalid chained value" for a reference that does not read. */
export function chainPillLabel(selection: ChainSelection | undefined, requestName: string | undefined): string {
  if (!selection) return "invalid chained value";
  return `${requestName ?? "missing request"} · ${chainSummary(selection)}`;
}
