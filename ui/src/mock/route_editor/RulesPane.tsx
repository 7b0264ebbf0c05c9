// The Rules tab of the route editor: rule cards (name, on/off, order, match mode, condition
// rows with their advisory checks, the response to send, the rule in words) and the default
// response sent otherwise.

import { For, Index, Show } from "solid-js";
import type { SetStoreFunction } from "solid-js/store";
import { ArrowDown, ArrowUp, Plus, Star, Trash2, X } from "lucide-solid";
import type { MockPredicateOp, MockPredicateTarget, MockRoute } from "../../gen/commands";
import { Pill } from "../../ui/Pill";
import { defaultIndex, movedRoutes } from "./route_model";
import { pathVariables } from "./route_paths";
import {
  conditionCheck,
  defaultCondition,
  keyPlaceholder,
  newRule,
  OPERATORS,
  responseOption,
  ruleWords,
  takesValue,
  TARGETS,
  valuePlaceholder,
  withTarget,
} from "./rule_words";

export function RulesPane(props: { draft: MockRoute; setDraft: SetStoreFunction<MockRoute>; openResponse: (id: string) => void }) {
  const variables = () => pathVariables(props.draft.path);
  const setRules = (rules: MockRoute["rules"]) => props.setDraft("rules", rules);
  const defaultId = () => props.draft.responses[defaultIndex(props.draft)]?.id ?? "";
  return (
    <div class="flex min-h-0 flex-1 flex-col gap-3 overflow-auto p-3 text-sm" data-testid="mock-rules">
      <p class="text-secondary">
        Rules pick the response from the request. They are checked top to bottom; the first rule whose conditions match sends its response. If none matches, the default
        response (★) is sent. Need more than this? Use the Script tab.
      </p>
      <Show when={!props.draft.rules.length}>
        <div class="rounded-xl border border-dashed border-strong p-3 text-secondary" data-testid="mock-rules-empty">
          <p>No rules yet, so this route always sends its default response.</p>
          <p class="text-xs text-muted">Examples: JSON body field active equals true → 200 Success, or path variable id is greater than 100 → 404 Not found.</p>
        </div>
      </Show>
      <Index each={props.draft.rules}>
        {(rule, r) => {
          const setRule = <K extends keyof MockRoute["rules"][number]>(key: K, value: MockRoute["rules"][number][K]) => props.setDraft("rules", r, key, value);
          const single = () => rule().conditions.length < 2;
          return (
            <section class="flex flex-col gap-2 rounded-xl border border-subtle p-3" classList={{ "opacity-60": !rule().enabled }} data-testid="mock-rule-card">
              <div class="flex items-center gap-2">
                <Pill colour="neutral">{r + 1}</Pill>
                <input
                  class="field !h-7 min-w-0 flex-1"
                  placeholder="Rule name (optional, shown in the call log)"
                  aria-label="Rule name"
                  value={rule().name}
                  onInput={(e) => setRule("name", e.currentTarget.value)}
                />
                <label class="flex items-center gap-1">
                  <input type="checkbox" checked={rule().enabled} onChange={(e) => setRule("enabled", e.currentTarget.checked)} />
                  On
                </label>
                <button type="button" class="icon-btn" title="Move up (checked earlier)" aria-label="Move up (checked earlier)" disabled={r === 0} onClick={() => setRules(movedRoutes(props.draft.rules, r, -1) ?? props.draft.rules)}>
                  <ArrowUp size={13} />
                </button>
                <button type="button" class="icon-btn" title="Move down" aria-label="Move down" disabled={r === props.draft.rules.length - 1} onClick={() => setRules(movedRoutes(props.draft.rules, r, 1) ?? props.draft.rules)}>
                  <ArrowDown size={13} />
                </button>
                <button type="button" class="icon-btn" title="Delete rule" aria-label="Delete rule" onClick={() => setRules(props.draft.rules.filter((_, i) => i !== r))}>
                  <Trash2 size={13} />
                </button>
              </div>
              <div class="flex items-center gap-2">
                <span>When</span>
                <select class="field !h-7 !w-20" aria-label="Match mode" disabled={single()} value={rule().mode} onChange={(e) => setRule("mode", e.currentTarget.value as "all" | "any")}>
                  <option value="all">all</option>
                  <option value="any">any</option>
                </select>
                <span>of these match:</span>
              </div>
              <Index each={rule().conditions}>
                {(condition, c) => {
                  const setCondition = <K extends keyof MockRoute["rules"][number]["conditions"][number]>(key: K, value: MockRoute["rules"][number]["conditions"][number][K]) =>
                    props.setDraft("rules", r, "conditions", c, key, value);
                  const check = () => conditionCheck(condition(), props.draft.path);
                  const pathKey = () => condition().target === "path" && variables().length > 0;
                  return (
                    <div class="flex flex-col gap-1" data-testid="mock-rule-condition">
                      <div class="flex items-center gap-2">
                        <select
                          class="field !h-7 !w-40"
                          aria-label="Where"
                          value={condition().target}
                          onChange={(e) => props.setDraft("rules", r, "conditions", c, withTarget(condition(), e.currentTarget.value as MockPredicateTarget, props.draft.path))}
                          data-testid="mock-condition-target"
                        >
                          <For each={TARGETS}>{([id, label]) => <option value={id}>{label}</option>}</For>
                        </select>
                        <Show
                          when={pathKey()}
                          fallback={
                            <input
                              class="field !h-7 !w-36 font-mono text-xs"
                              aria-label="Name"
                              placeholder={keyPlaceholder(condition().target)}
                              disabled={condition().target === "body"}
                              spellcheck={false}
                              value={condition().key}
                              onInput={(e) => setCondition("key", e.currentTarget.value)}
                              data-testid="mock-condition-key"
                            />
                          }
                        >
                          <select class="field !h-7 !w-36 font-mono text-xs" aria-label="Path variable" value={condition().key} onChange={(e) => setCondition("key", e.currentTarget.value)} data-testid="mock-condition-key">
                            <For each={variables()}>{(name) => <option value={name}>:{name}</option>}</For>
                            <Show when={!variables().includes(condition().key)}>
                              <option value={condition().key}>{condition().key ? `:${condition().key}` : "—"}</option>
                            </Show>
                          </select>
                        </Show>
                        <select class="field !h-7 !w-44" aria-label="Condition" value={condition().op} onChange={(e) => setCondition("op", e.currentTarget.value as MockPredicateOp)} data-testid="mock-condition-op">
                          <For each={OPERATORS}>{([id, label]) => <option value={id}>{label}</option>}</For>
                        </select>
                        <input
                          class="field !h-7 min-w-0 flex-1 font-mono text-xs"
                          classList={{ "!border-red-500": !!check()?.onValue }}
                          aria-label="Value"
                          placeholder={valuePlaceholder(condition().op)}
                          disabled={!takesValue(condition().op)}
                          spellcheck={false}
                          value={condition().value}
                          onInput={(e) => setCondition("value", e.currentTarget.value)}
                          data-testid="mock-condition-value"
                        />
                        <button
                          type="button"
                          class="icon-btn !h-6 !w-6"
                          disabled={single()}
                          title={single() ? "A rule needs a condition (delete the rule instead)" : "Remove condition"}
                          aria-label="Remove condition"
                          onClick={() => props.setDraft("rules", r, "conditions", (list) => list.filter((_, i) => i !== c))}
                        >
                          <X size={12} />
                        </button>
                      </div>
                      <Show when={check()}>
                        {(found) => (
                          <p class="text-xs text-error" data-testid="mock-condition-check">
                            {found().message}
                          </p>
                        )}
                      </Show>
                    </div>
                  );
                }}
              </Index>
              <button
                type="button"
                class="self-start text-accent hover:underline"
                onClick={() => props.setDraft("rules", r, "conditions", (list) => [...list, defaultCondition(props.draft)])}
              >
                Add condition
              </button>
              <div class="flex items-center gap-2">
                <span>Send</span>
                <select class="field !h-7 !w-56" aria-label="Response to send" value={rule().response_id} onChange={(e) => setRule("response_id", e.currentTarget.value)} data-testid="mock-rule-response">
                  <For each={props.draft.responses}>{(response) => <option value={response.id}>{responseOption(response)}</option>}</For>
                </select>
                <button type="button" class="text-accent hover:underline" title="Edit this response" onClick={() => props.openResponse(rule().response_id)}>
                  Edit response
                </button>
              </div>
              <p class="font-mono text-xs text-secondary" title="This rule in words" data-testid="mock-rule-words">
                {ruleWords(rule(), props.draft.responses)}
              </p>
            </section>
          );
        }}
      </Index>
      <div class="flex items-center gap-3">
        <button type="button" class="btn btn-sm" onClick={() => setRules([...props.draft.rules, newRule(props.draft)])} data-testid="mock-rule-add">
          <Plus size={12} />
          Add rule
        </button>
        <Show when={props.draft.responses.length < 2}>
          <span class="text-xs text-muted">Tip: add a second response (for example 401 or 404) for a rule to send.</span>
        </Show>
      </div>
      <div class="flex items-center gap-2 border-t border-subtle pt-3">
        <span>Otherwise send</span>
        <Star size={12} class="fill-yellow-400 text-yellow-500" />
        <select class="field !h-7 !w-56" aria-label="Default response" value={defaultId()} onChange={(e) => props.setDraft("default_response_id", e.currentTarget.value)}>
          <For each={props.draft.responses}>{(response) => <option value={response.id}>{responseOption(response)}</option>}</For>
        </select>
      </div>
    </div>
  );
}
