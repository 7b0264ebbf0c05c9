// One node on the canvas: input and output ports, the header (glyph, label, issue
// marker, state badge) and the body (summary and note line), framed by its run state.

import { createMemo, For, Show } from "solid-js";
import { Dynamic } from "solid-js/web";
import { AlertTriangle } from "lucide-solid";
import type { FlowNode } from "../../gen/commands";
import { collectionState } from "../../collections/collection_store";
import { FLOW_KINDS, isBranching, NODE_WIDTH, nodeHeight, type FlowNodeKind, type PortTone } from "../flow_kinds";
import { nodeDisplayLabel } from "../flow_rules";
import { flowState, nodeIssues } from "../flow_store";
import { flowRunState } from "../flow_run_store";
import { nodeGlyph } from "../flow_glyphs";
import { runningIcon, successIcon } from "./badge_icons";
import { badgeTitle, executionsMark, nodeSummary, noteLine } from "./node_texts";

export const PORT_COLOURS: Record<PortTone, string> = { green: "#22c55e", red: "#ef4444", blue: "#8b5cf6", neutral: "var(--text-muted)" };


function savedRequest(id: string) {
  for (const c of collectionState.collections) {
    const found = c.requests.find((r) => r.id === id);
    if (found) return found;
  }
  return undefined;
}

const requestName = (id: string) => savedRequest(id)?.name;
export const requestProtocol = (id: string) => savedRequest(id)?.protocol;

export function NodeCard(props: { node: FlowNode; selected: boolean; dropTarget: boolean; now: number }) {
  const kind = () => props.node.config.kind;
  const info = () => FLOW_KINDS[kind()];
  const record = () => flowRunState.nodeRuns[props.node.id];
  // Memos: a run writes a node's record several times, and what the card shows of it
  // changes less often than that.
  const state = createMemo(() => record()?.state ?? "idle");
  const badgeText = createMemo(() => {
    const s = state();
    return (s === "failed" || s === "skipped" ? s : "") + executionsMark(record()?.executions ?? 0);
  });
  const issues = () => nodeIssues(props.node.id);
  // A memo: the summary's element also follows the note line, which a run changes often.
  const summary = createMemo(() => (flowState.current ? nodeSummary(props.node, flowState.current, requestName) : ""));
  // Only a waiting node reads the clock, so a tick redraws the countdowns and no other card;
  // the line's element follows its text, not each write of the record.
  const note = createMemo(
    () => {
      const r = record();
      return noteLine(r, r?.state === "running" && r.waitMs !== null ? props.now : 0);
    },
    undefined,
    { equals: (a, b) => a?.text === b?.text && a?.error === b?.error },
  );
  const spinner = runningIcon();
  const check = successIcon();
  const Glyph = () => <Dynamic component={nodeGlyph(props.node.config, requestProtocol)} size={13} class="shrink-0 text-secondary" />;
  return (
    <div
      class="flow-node absolute flex flex-col rounded-control border bg-elevated shadow-card"
      classList={{ "flow-node-selected": props.selected, "flow-node-drop": props.dropTarget }}
      style={{ left: `${props.node.x}px`, top: `${props.node.y}px`, width: `${NODE_WIDTH}px`, height: `${nodeHeight(kind())}px` }}
      data-testid="flow-node"
      data-node-id={props.node.id}
      data-kind={kind()}
      data-state={state()}
    >
      <Show when={kind() !== "start"}>
        <span class="flow-port flow-port-in" style={{ top: "10px" }} title="Input" data-port="input" />
      </Show>
      <Show when={!isBranching(kind())}>
        <span
          class="flow-port flow-port-out"
          style={{ top: "10px", background: PORT_COLOURS[info().ports[0].tone] }}
          title={`Drag to connect "${info().ports[0].label}"`}
          data-port={info().ports[0].id}
        />
      </Show>
      <div class="flex h-8 shrink-0 items-center gap-1.5 border-b border-subtle px-2.5">
        <Glyph />
        <span class="min-w-0 flex-1 truncate text-sm font-semibold" data-testid="flow-node-label">{nodeDisplayLabel(props.node)}</span>
        <Show when={issues().length > 0}>
          <span title={issues().map((i) => i.message).join("\n")} class="text-orange-500" data-testid="flow-node-issues">
            <AlertTriangle size={12} />
          </span>
        </Show>
        {/* The badge, both its icons and its text are made with the card, and the card's state
            attribute shows them (see the stylesheet): a run turns hundreds of cards at once,
            and then each changes an attribute and a title, not its elements. */}
        <span class="flow-badge" title={state() === "idle" ? undefined : badgeTitle(state(), record()?.durationMs ?? null)} data-testid="flow-node-badge">
          {spinner}
          {check}
          {badgeText()}
        </span>
      </div>
      {/* The note line is there from the start, shown by the body's note attribute with the
          summary cut to one line above it: a run gives and takes the line on hundreds of
          cards, each then changing an attribute and a text. */}
      <div class="flow-node-body flex h-10 shrink-0 flex-col justify-center px-2.5" data-note={note() ? (note()!.error ? "error" : "plain") : undefined}>
        <span class="flow-node-summary break-all font-mono text-xs text-secondary" title={summary()} data-testid="flow-node-summary">
          {summary()}
        </span>
        <span class="flow-node-note truncate text-xs text-secondary" data-testid="flow-node-note">
          {note()?.text ?? ""}
        </span>
      </div>
      <Show when={isBranching(kind())}>
        <div class="flex flex-col pt-0.5">
          <For each={info().ports}>
            {(port) => (
              <div class="relative flex h-5 items-center justify-end pr-3 text-xs text-secondary" classList={{ "font-semibold !text-primary": record()?.port === port.id && state() !== "running" }}>
                {port.label}
                <span class="flow-port flow-port-out" style={{ top: "5px", background: PORT_COLOURS[port.tone] }} title={`Drag to connect "${port.label}"`} data-port={port.id} />
              </div>
            )}
          </For>
        </div>
      </Show>
    </div>
  );
}
