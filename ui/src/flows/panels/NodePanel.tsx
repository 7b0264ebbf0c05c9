// The selected node's panel: its head and buttons, issues, title and key, the form of its
// kind, what it did in the run on display, and the flow variables.

import { createEffect, createSignal, For, Match, on, Show, Switch } from "solid-js";
import { Dynamic } from "solid-js/web";
import { Copy, Trash2 } from "lucide-solid";
import type { FlowNode } from "../../gen/commands";
import { FLOW_KINDS } from "../flow_kinds";
import { nodeGlyph } from "../flow_glyphs";
import { requestProtocol } from "../canvas/NodeCard";
import { nodeDisplayLabel } from "../flow_rules";
import { deleteNode, duplicateNode, flowState, nodeIssues, updateNode } from "../flow_store";
import { checkNodeKey } from "./panel_texts";
import { LastRunSection } from "./LastRunSection";
import { VariablesTable } from "./VariablesTable";
import { ConditionForm } from "./forms/ConditionForm";
import { DelayForm } from "./forms/DelayForm";
import { HttpForm } from "./forms/HttpForm";
import { LoopForm } from "./forms/LoopForm";
import { StartForm } from "./forms/StartForm";
import { VariablesForm } from "./forms/VariablesForm";

type Of<K extends FlowNode["config"]["kind"]> = FlowNode & { config: Extract<FlowNode["config"], { kind: K }> };

function KindForm(props: { node: FlowNode }) {
  const c = () => props.node.config;
  return (
    <Switch>
      <Match when={c().kind === "start"}>
        <StartForm node={props.node as Of<"start">} />
      </Match>
      <Match when={c().kind === "http"}>
        <HttpForm node={props.node as Of<"http">} />
      </Match>
      <Match when={c().kind === "condition"}>
        <ConditionForm node={props.node as Of<"condition">} />
      </Match>
      <Match when={c().kind === "loop"}>
        <LoopForm node={props.node as Of<"loop">} />
      </Match>
      <Match when={c().kind === "delay"}>
        <DelayForm node={props.node as Of<"delay">} />
      </Match>
      <Match when={c().kind === "transform"}>
        <VariablesForm node={props.node as Of<"transform">} />
      </Match>
    </Switch>
  );
}

function TitleAndKey(props: { node: FlowNode }) {
  const [keyText, setKeyText] = createSignal(props.node.key);
  const [keyError, setKeyError] = createSignal<string | null>(null);
  createEffect(
    on(
      () => props.node.id,
      () => {
        setKeyText(props.node.key);
        setKeyError(null);
      },
    ),
  );
  const onKey = (text: string) => {
    setKeyText(text);
    const check = checkNodeKey(text, flowState.current?.nodes ?? [], props.node.id);
    if ("error" in check) {
      setKeyError(check.error);
      return;
    }
    setKeyError(null);
    if (check.key !== props.node.key) updateNode(props.node.id, (n) => void (n.key = check.key));
  };
  return (
    <div class="grid grid-cols-2 gap-2">
      <label class="flex min-w-0 flex-col gap-1 text-sm">
        <span class="font-medium">Title</span>
        <input
          class="field !h-8 w-full text-sm"
          placeholder={FLOW_KINDS[props.node.config.kind].title}
          value={props.node.label}
          onInput={(e) => updateNode(props.node.id, (n) => void (n.label = e.currentTarget.value))}
        />
      </label>
      <label class="flex min-w-0 flex-col gap-1 text-sm">
        <span class="font-medium">Key</span>
        <input
          class="field !h-8 w-full font-mono text-sm"
          classList={{ "!border-[var(--text-error)]": keyError() !== null }}
          value={keyText()}
          aria-invalid={keyError() !== null}
          onInput={(e) => onKey(e.currentTarget.value)}
        />
      </label>
      <Show when={keyError()}>
        <p class="col-span-2 text-xs text-error" data-testid="flow-key-error">
          {keyError()}
        </p>
      </Show>
    </div>
  );
}

export function NodePanel(props: { node: FlowNode }) {
  const kind = () => props.node.config.kind;
  const Glyph = () => <Dynamic component={nodeGlyph(props.node.config, requestProtocol)} size={15} class="text-accent" />;
  return (
    <div class="flex flex-col gap-4" data-testid="flow-node-panel">
      <div class="flex items-center gap-2.5">
        <span class="flex h-8 w-8 shrink-0 items-center justify-center rounded-control bg-tertiary">
          <Glyph />
        </span>
        <div class="flex min-w-0 flex-1 flex-col">
          <span class="truncate text-sm font-semibold">{nodeDisplayLabel(props.node)}</span>
          <span class="text-xs text-secondary">{`${FLOW_KINDS[kind()].title} node`}</span>
        </div>
        <Show when={kind() !== "start"}>
          <button class="icon-btn" title="Duplicate (Ctrl+D)" aria-label="Duplicate node" onClick={() => duplicateNode(props.node.id)}>
            <Copy size={14} />
          </button>
          <button class="icon-btn text-error" title="Delete (Del)" aria-label="Delete node" onClick={() => deleteNode(props.node.id)}>
            <Trash2 size={14} />
          </button>
        </Show>
      </div>
      <Show when={nodeIssues(props.node.id).length > 0}>
        <ul class="flex flex-col gap-1 text-xs text-[var(--badge-orange-text)]" data-testid="flow-node-issues">
          <For each={nodeIssues(props.node.id)}>{(issue) => <li>{`⚠ ${issue.message}`}</li>}</For>
        </ul>
      </Show>
      <TitleAndKey node={props.node} />
      <p class="text-xs text-secondary">
        Other nodes read this node's output as <code class="font-mono text-primary">{`{{${props.node.key}.…}}`}</code>
      </p>
      <KindForm node={props.node} />
      <LastRunSection nodeId={props.node.id} />
      <VariablesTable />
    </div>
  );
}
