// The Script tab of the route editor: the route's JavaScript, the examples menu and the
// reference column of what a script can use.

import { For } from "solid-js";
import { CodeEditor, type CodeEditorHandle } from "../../editor/CodeEditor";
import { MenuButton } from "../../ui/MenuButton";
import { SCRIPT_EXAMPLES, scriptFromExample } from "./script_examples";

const REFERENCE: readonly { title: string; rows: readonly [string, string?][]; note?: string }[] = [
  {
    title: "req (the request)",
    rows: [
      ["req.method, req.path, req.url"],
      ["req.params.id", "path variables"],
      ["req.query.page", "query parameters"],
      ['req.header("X-Role")', "any case"],
      ["req.json.user.active", "parsed JSON body, or null"],
      ["req.body", "raw body text"],
    ],
  },
  {
    title: "respond(...)",
    rows: [
      ['respond("Unauthorized")', "a saved response by name"],
      ["respond(404)", "by status code"],
      ["respond({ status, headers, body })", "build one (object body = JSON)"],
      ["return 404", "same as respond(404)"],
    ],
  },
  {
    title: "state (shared by all mock servers)",
    rows: [
      ['state.get("key", fallback)'],
      ['state.set("key", value)'],
      ['state.inc("calls")', "returns the new number"],
      ['state.push("orders", req.json)'],
      ['state.has("key"), state.delete("key")'],
      ["{{state.key.field}}", "in any response"],
    ],
  },
  { title: "vars (this response)", rows: [["vars.total = 3", "→ {{vars.total}}"]] },
  { title: "Debugging", rows: [["console.log(...)", "shown in the Call log"]], note: "An error answers 500 with the message and line. Time limit 1 s." },
];

export function ScriptPane(props: { script: string; setScript: (text: string) => void }) {
  let editor: CodeEditorHandle | undefined;
  const insert = (text: string) => {
    const whole = scriptFromExample(props.script, text);
    if (whole !== null) props.setScript(whole);
    else editor?.insertSnippet(text);
  };
  return (
    <div class="flex min-h-0 flex-1 gap-3 p-3 text-sm" data-testid="mock-script">
      <div class="flex min-w-0 flex-1 flex-col gap-2">
        <div class="flex items-center gap-3">
          <p class="min-w-0 flex-1 text-secondary">Runs on every request to this route, before the rules. Call respond(...) to choose the response; otherwise the rules decide.</p>
          <MenuButton
            label="Examples"
            class="btn btn-sm"
            items={[{ label: "Insert an example", disabled: true, run: () => {} }, ...SCRIPT_EXAMPLES.map((example) => ({ label: example.title, run: () => insert(example.text) }))]}
            testId="mock-script-examples"
          >
            Examples
          </MenuButton>
          <button type="button" class="text-accent hover:underline" classList={{ hidden: !props.script.trim() }} onClick={() => props.setScript("")}>
            Remove script
          </button>
        </div>
        <div class="min-h-60 flex-1">
          <CodeEditor
            value={props.script}
            onChange={props.setScript}
            language="javascript"
            placeholder={"// if (Number(req.params.id) > 100) return 404;\n// Examples ↗"}
            ariaLabel="Route script"
            class="h-full"
            onReady={(handle) => (editor = handle)}
            testId="mock-script-editor"
          />
        </div>
      </div>
      <aside class="flex w-side-pane shrink-0 flex-col gap-3 overflow-auto text-xs" aria-label="Script reference">
        <For each={REFERENCE}>
          {(section) => (
            <section class="flex flex-col gap-1">
              <h3 class="font-semibold">{section.title}</h3>
              <For each={section.rows}>
                {([code, note]) => (
                  <p>
                    <code class="font-mono">{code}</code>
                    {note ? <span class="text-muted"> · {note}</span> : null}
                  </p>
                )}
              </For>
              {section.note ? <p class="text-muted">{section.note}</p> : null}
            </section>
          )}
        </For>
      </aside>
    </div>
  );
}
