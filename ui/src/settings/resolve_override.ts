// DNS override rules as users write them for curl's --resolve: "host:port:ip" (the IP may
// hold colons, so IPv6 addresses work) or "host:port -> ip"; a port of "*" or none
// matches any port and is stored as 0.

import { clampPort } from "../ui/port";

export interface ParsedOverride {
  host: string;
  /** 0 matches any port. */
  port: number;
  ip: string;
}

const ARROW_FORM = /^([^\s:]+)(?::(\d+|\*))?\s*->\s*(\S+)$/;

function portOf(text: string | undefined): number {
  if (text === undefined || text === "" || text === "*") return 0;
  return clampPort(text);
}

/** The rule in a typed text, or null when it is in neither accepted form or lacks a host
 *  or an IP. */
export function parseResolveOverride(text: string): ParsedOverride | null {
  const body = text.trim().replace(/^--resolve\s+/, "");
  const arrow = ARROW_FORM.exec(body);
  if (arrow) return { host: arrow[1], port: portOf(arrow[2]), ip: arrow[3] };
  const parts = body.split(":");
  if (parts.length < 3) return null;
  const host = parts[0].trim();
  const ip = parts.slice(2).join(":").trim();
  if (!host || !ip) return null;
  return { host, port: portOf(parts[1].trim()), ip };
}
