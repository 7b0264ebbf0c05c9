// The Message sub-tab of a gRPC tab: the input type, Example and Beautify, the check pill,
// the stream hint, the banner, the JSON composer with its error marks and key toggles,
// and the list of problems.

import { createEffect, For, Show } from "solid-js";
import { Sparkles, Wand2 } from "lucide-solid";
import type { RequestTabState } from "../workbench/tab_types";
import { CodeEditor } from "../editor/CodeEditor";
import { PanelBanner } from "../live/LivePanelParts";
import { Pill } from "../ui/Pill";
import { setActiveGrpcField } from "../workbench/tab_actions";
import { grpcCall } from "./grpc_call_store";
import { grpcMethod } from "./grpc_catalog_store";
import type { GrpcPanelState } from "./grpc_panel_state";
import { grpcKindLabel, kindStreamsFromClient, problemsText, shortTypeName } from "./grpc_texts";
import { messageMarks, problemMarks } from "./message_marks";

export function GrpcMessageTab(props: { tab: RequestTabState; panel: GrpcPanelState }) {
  const g = () => props.tab.grpc;
  const method = () => grpcMethod(props.tab.id, g().service, g().method);
  const call = () => grpcCall(props.tab.id);
  const callOpen = () => {
    const s = call()?.status();
    return s === "open" || s === "connecting";
  };
  const check = () => props.panel.check();
  const issues = () => {
    const c = check();
    return c && !c.validation.valid ? c.validation.issues : [];
  };
  const marks = messageMarks();
  // The marks follow the newest check of the text as it is; a check of an older text waits
  // for the one that follows the edit.
  createEffect(() => {
    const c = check();
    if (c && c.message !== g().message) return;
    marks.show(c ? problemMarks(c.validation.valid ? [] : c.validation.issues, c.message.length) : []);
  });
  return (
    <div class="flex min-h-0 flex-1 flex-col gap-2">
      <div class="flex shrink-0 flex-wrap items-center gap-2">
        <span class="text-md font-semibold" title={method()?.input_type} data-testid="grpc-input-type">
          {method() ? shortTypeName(method()!.input_type) : "Message"}
        </span>
        <button
          class="btn btn-sm"
          title="Fill the composer with an example message built from the Protobuf descriptor"
          disabled={!method()}
          onClick={() => void props.panel.fillExample(true)}
          data-testid="grpc-example"
        >
          <Sparkles size={12} /> Example
        </button>
        <button class="icon-btn" title="Beautify JSON (Ctrl+B)" aria-label="Beautify JSON" onClick={() => void props.panel.beautify()}>
          <Wand2 size={14} />
        </button>
        <span class="flex-1" />
        <Show when={check()}>
          {(c) => (
            <Show
              when={c().validation.valid}
              fallback={<Pill colour="rose" testId="grpc-check">{problemsText(c().validation.issues.length)}</Pill>}
            >
              <Pill colour="lime" title={c().validation.message_type} testId="grpc-check">
                {`valid for ${shortTypeName(c().validation.message_type)}`}
              </Pill>
            </Show>
          )}
        </Show>
      </div>
      <Show when={method() && kindStreamsFromClient(method()!.kind) && !callOpen()}>
        <p class="shrink-0 text-sm text-secondary" data-testid="grpc-stream-hint">
          {grpcKindLabel(method()!.kind)}: <b>Invoke</b> opens the stream, then <b>Send Message</b> sends this message. Click{" "}
          <b>End Stream</b> when done.
        </p>
      </Show>
      <PanelBanner banner={props.panel.banner()} onDismiss={() => props.panel.setBanner(null)} testId="grpc-banner" class="" />
      <CodeEditor
        class="min-h-40 flex-1"
        value={g().message}
        onChange={(v) => setActiveGrpcField("message", v)}
        language="json"
        placeholder='{"name": "Qena"}'
        ariaLabel="gRPC request message (JSON)"
        testId="grpc-composer"
        onBeautify={() => void props.panel.beautify()}
        extensions={[marks.extension]}
        toggles={{
          disabled: g().disabled_message_paths ?? [],
          onChange: (paths) => setActiveGrpcField("disabled_message_paths", paths),
        }}
      />
      <Show when={issues().length > 0}>
        <ul class="max-h-[35%] shrink-0 overflow-auto rounded-lg border border-subtle text-sm" data-testid="grpc-problems">
          <For each={issues()}>
            {(issue) => (
              <li class="flex items-start gap-2 border-b border-subtle px-3 py-1.5 last:border-b-0" data-testid="grpc-problem">
                <Pill colour="rose" class="shrink-0 font-mono">{issue.path}</Pill>
                <span class="min-w-0 flex-1 break-words">{issue.message}</span>
                <Show when={issue.line !== null}>
                  <span class="shrink-0 font-mono text-xs text-muted">{`${issue.line}:${issue.column ?? 1}`}</span>
                </Show>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </div>
  );
}
