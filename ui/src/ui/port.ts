// Ports as users type them: the listening port of the proxy, the webhook receiver and a
// mock server, and the port cell of a DNS override rule.

export const PORT_PROBLEM = "The port must be a number from 1 to 65535.";

/** A whole number from 1 to 65535 (white space around it allowed), or null. */
export function parsePort(text: string): number | null {
  const t = text.trim();
  if (!/^\d+$/.test(t)) return null;
  const n = Number(t);
  return n >= 1 && n <= 65535 ? n : null;
}

/** A port that may be left empty for the engine to pick one: empty is null, a port as
 *  parsePort takes it is itself, anything else is refused. */
export function parseOptionalPort(text: string): { ok: true; port: number | null } | { ok: false } {
  if (text.trim() === "") return { ok: true, port: null };
  const port = parsePort(text);
  return port === null ? { ok: false } : { ok: true, port };
}

/** A port as typed in a DNS rule or its port cell: a number clamped to 0..65535 (0 matches
 *  any port); anything that is not a number is 0. */
export function clampPort(text: string | number): number {
  const n = typeof text === "number" ? text : Number(String(text).trim());
  if (!Number.isFinite(n)) return 0;
  return Math.min(65535, Math.max(0, Math.trunc(n)));
}
