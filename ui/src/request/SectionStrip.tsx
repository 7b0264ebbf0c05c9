import { For, Show } from "solid-js";
import type { RequestTabState } from "../gen/commands";
import { AUTH_TYPE_LABELS } from "../workbench/tab_defaults";
import { editorSection, setEditorSection, type EditorSection } from "./editor_section";
import { hasScript } from "./ScriptsSection";
import { revealWhenSelected, useScrollStrip } from "../ui/scroll_strip";

const counted = (rows: RequestTabState["params"]) => rows.filter((r) => r.enabled !== false && r.key.trim() !== "").length;

export function SectionStrip(props: { tab: RequestTabState }) {
  const authType = () => props.tab.auth.type ?? "inherit";
  const realAuth = () => authType() !== "none" && authType() !== "inherit";
  const sections = (): { id: EditorSection; label: string; count?: number; dot?: boolean; title?: string }[] => [
    { id: "params", label: "Params", count: counted(props.tab.params) },
    {
      id: "auth",
      label: "Auth",
      dot: realAuth(),
      title: realAuth() ? `Sends ${AUTH_TYPE_LABELS[authType()]}` : "No auth",
    },
    { id: "headers", label: "Headers", count: counted(props.tab.headers) },
    { id: "body", label: "Body", dot: props.tab.body_mode !== "none" },
    {
      id: "scripts",
      label: "Scripts",
      dot: hasScript(props.tab.pre_request_script) || hasScript(props.tab.test_script),
      title: "Pre-request and post-response (test) scripts",
    },
    { id: "network", label: "Network", dot: !props.tab.network_inherit },
  ];
  let strip: HTMLDivElement | undefined;
  useScrollStrip(() => strip);
  return (
    <div ref={strip} class="scroll-strip mt-2 flex shrink-0 items-center gap-0.5 overflow-x-auto border-b border-subtle pl-3 no-scrollbar" role="tablist">
      <For each={sections()}>
        {(s) => (
          <button
            ref={(el) => revealWhenSelected(el, () => editorSection() === s.id)}
            role="tab"
            class="sub-tab"
            data-active={editorSection() === s.id ? "" : undefined}
            aria-selected={editorSection() === s.id}
            title={s.title}
            data-testid={`section-${s.id}`}
            onClick={() => setEditorSection(s.id)}
          >
            {s.label}
            <Show when={s.count}>
              <span class="pill pill-neutral !px-1.5" data-testid={`section-${s.id}-count`}>{s.count}</span>
            </Show>
            <Show when={s.dot}>
              <span class="h-1.5 w-1.5 rounded-full bg-accent" />
            </Show>
          </button>
        )}
      </For>
    </div>
  );
}
