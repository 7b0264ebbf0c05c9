import type { RequestTabState } from "../workbench/tab_types";
import { SubTabStrip, type SubTabItem } from "../ui/SubTabStrip";
import { collectionState } from "../collections/collection_store";
import { counted } from "./counted_rows";
import { editorSection, setEditorSection, type EditorSection } from "./editor_section";
import { authSectionMark, inheritedAuthOfTab, sentAuthType } from "./request_auth";
import { hasScript } from "./ScriptsSection";

export function SectionStrip(props: { tab: RequestTabState }) {
  // A tab that inherits is marked by the scheme it inherits, as the auth editor shows it.
  const authMark = () =>
    authSectionMark(sentAuthType(props.tab.auth.type, inheritedAuthOfTab(collectionState.collections, props.tab)));
  const sections = (): SubTabItem<EditorSection>[] => [
    { id: "params", label: "Params", count: counted(props.tab.params) },
    { id: "auth", label: "Auth", ...authMark() },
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
