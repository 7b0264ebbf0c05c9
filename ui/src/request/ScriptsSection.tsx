import type { RequestTabState } from "../gen/commands";
import { CodeEditor } from "../editor/CodeEditor";
import { updateActiveTabField } from "../workbench/tab_actions";

export function ScriptsSection(props: { tab: RequestTabState }) {
  return (
    <div class="flex h-full flex-col gap-3">
      <div class="text-sm font-semibold text-secondary">Pre-request</div>
      <CodeEditor
        class="min-h-35 flex-1"
        language="javascript"
        ariaLabel="Pre-request Script"
        value={props.tab.pre_request_script}
        onChange={(v) => updateActiveTabField("pre_request_script", v)}
      />
      <div class="text-sm font-semibold text-secondary">Post-response (tests)</div>
      <CodeEditor
        class="min-h-35 flex-1"
        language="javascript"
        ariaLabel="Test Script"
        value={props.tab.test_script}
        onChange={(v) => updateActiveTabField("test_script", v)}
      />
    </div>
  );
}
