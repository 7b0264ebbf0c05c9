import type { RequestTabState } from "../workbench/tab_types";
import { SubTabStrip, type SubTabItem } from "../ui/SubTabStrip";
import { AUTH_TYPE_LABELS } from "../workbench/tab_defaults";
import { counted } from "./counted_rows";
import { editorSection, setEditorSection, type EditorSection } from "./editor_section";
import { hasScript } from "./ScriptsSection";

export function SectionStrip(props: { tab: RequestTabState }) {
  const authType = () => props.tab.auth.type ?? "inherit";
  const realAuth = () => authType() !== "none" && authType() !== "inherit";
  const sections = (): SubTabItem<EditorSection>[] => [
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
  return (
    <SubTabStrip
      items={sections()}
      active={editorSection()}
      onSelect={setEditorSection}
      testPrefix="section"
      testIds={{ tab: (id) => `section-${id}`, count: (id) => `section-${id}-count` }}
      scroll
      class="mt-2"
    />
  );
}
