// The glyph of each node kind, shared by the canvas, the palette and the inspector, and
// the glyph of one node: a request node that runs a saved GraphQL request has its own.

import { Braces, Clock, GitBranch, Globe, Play, Repeat, Variable } from "lucide-solid";
import type { FlowNodeConfig } from "../gen/commands";
import type { FlowNodeKind } from "./flow_kinds";

export const FLOW_GLYPHS: Record<FlowNodeKind, typeof Play> = { start: Play, http: Globe, condition: GitBranch, loop: Repeat, delay: Clock, transform: Variable };

/** `protocolOf` gives a saved request's protocol ("http", "graphql", …; undefined when no
 *  open collection has it). */
export function nodeGlyph(config: FlowNodeConfig, protocolOf: (requestId: string) => string | undefined): typeof Play {
  if (config.kind === "http" && config.request_id && protocolOf(config.request_id) === "graphql") return Braces;
  return FLOW_GLYPHS[config.kind];
}
