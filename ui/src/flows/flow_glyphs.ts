// The glyph of each node kind, shared by the canvas, the palette and the inspector.

import { Clock, GitBranch, Globe, Play, Repeat, Variable } from "lucide-solid";
import type { FlowNodeKind } from "./flow_kinds";

export const FLOW_GLYPHS: Record<FlowNodeKind, typeof Play> = { start: Play, http: Globe, condition: GitBranch, loop: Repeat, delay: Clock, transform: Variable };
