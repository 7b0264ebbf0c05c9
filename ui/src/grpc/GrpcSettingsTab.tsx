// The Settings sub-tab of a gRPC tab: where the service definitions come from (server
// reflection or .proto files with their import paths) and the request's network settings.
// Paths are typed; where the app has a file dialog, an empty field opens it instead.

import { createSignal, For, Show } from "solid-js";
import * as RadioGroup from "@kobalte/core/radio-group";
import { X } from "lucide-solid";
import type { GrpcDescriptorSource } from "../gen/commands";
import type { RequestTabState } from "../workbench/tab_types";
import { openDialog } from "../bridge/plugins";
import { PanelBanner } from "../live/LivePanelParts";
import { NetworkCard } from "../request/NetworkSection";
import { setActiveGrpcField } from "../workbench/tab_actions";
import { NO_FILE_DIALOG, type GrpcPanelState } from "./grpc_panel_state";

const SOURCES: [GrpcDescriptorSource, string, string][] = [
  ["reflection", "Server reflection", "Asks the server for its services (grpc.reflection.v1, falling back to v1alpha). No code generation."],
  ["proto_files", ".proto files", "Compiled in Corvanite (no protoc needed). Imports are looked up in the import paths, then next to each file."],
];

export function GrpcSettingsTab(props: { tab: RequestTabState; panel: GrpcPanelState }) {
  const g = () => props.tab.grpc;
  const [fileText, setFileText] = createSignal("");
  const [folderText, setFolderText] = createSignal("");
  const importProto = async () => {
    props.panel.setBanner(null);
    if (fileText().trim()) {
      props.panel.addProtoFiles([fileText()]);
      setFileText("");
      return;
    }
    try {
      const chosen = await openDialog({ directory: false, multiple: true, filters: [{ name: "Protocol Buffers", extensions: ["proto"] }] });
      const paths = chosen === null ? [] : Array.isArray(chosen) ? chosen : [chosen];
      if (paths.length > 0) props.panel.addProtoFiles(paths);
    } catch {
      props.panel.setBanner({ tone: "error", text: NO_FILE_DIALOG });
    }
  };
  const addFolder = async () => {
    props.panel.setBanner(null);
    if (folderText().trim()) {
      props.panel.addImportPath(folderText());
      setFolderText("");
      return;
    }
    try {
      const chosen = await openDialog({ directory: true, multiple: false });
      const path = Array.isArray(chosen) ? chosen[0] : chosen;
      if (path) props.panel.addImportPath(path);
    } catch {
      props.panel.setBanner({ tone: "error", text: NO_FILE_DIALOG });
    }
  };
  return (
    <div class="space-y-4 text-md" data-testid="grpc-settings">
      <PanelBanner banner={props.panel.banner()} onDismiss={() => props.panel.setBanner(null)} testId="grpc-settings-banner" class="" />
      <div>
        <div class="mb-1.5 text-sm font-semibold">Service definitions</div>
        <RadioGroup.Root
          aria-label="Service definitions"
          value={g().source}
          onChange={(v) => setActiveGrpcField("source", v as GrpcDescriptorSource)}
          class="flex gap-4"
        >
          <For each={SOURCES}>
            {([value, label]) => (
              <RadioGroup.Item value={value} class="flex items-center gap-2">
                <RadioGroup.ItemInput class="peer" data-testid={`grpc-source-${value}`} />
                <RadioGroup.ItemControl class="flex h-3.5 w-3.5 shrink-0 items-center justify-center rounded-full border border-strong peer-focus-visible:outline-2 peer-focus-visible:outline-focus data-[checked]:border-accent">
                  <RadioGroup.ItemIndicator class="h-2 w-2 rounded-full bg-accent" />
                </RadioGroup.ItemControl>
                <RadioGroup.ItemLabel class="cursor-pointer text-md">{label}</RadioGroup.ItemLabel>
              </RadioGroup.Item>
            )}
          </For>
        </RadioGroup.Root>
        <p class="mt-1.5 text-sm text-secondary">{SOURCES.find((s) => s[0] === g().source)?.[2]}</p>
      </div>
      <Show when={g().source === "proto_files"}>
        <PathList
          title="Files"
          action="Import .proto"
          placeholder="/path/to/service.proto"
          fieldLabel=".proto file path"
          empty="No .proto files yet."
          paths={g().proto_files}
          text={fileText()}
          onText={setFileText}
          onAdd={() => void importProto()}
          onRemove={(p) => setActiveGrpcField("proto_files", g().proto_files.filter((x) => x !== p))}
          testId="grpc-proto-files"
        />
        <PathList
          title="Import paths"
          action="Add folder"
          placeholder="/path/to/protos"
          fieldLabel="Import path"
          empty="None: imports resolve next to each file (google/protobuf/* types are built in)."
          paths={g().import_paths}
          text={folderText()}
          onText={setFolderText}
          onAdd={() => void addFolder()}
          onRemove={(p) => setActiveGrpcField("import_paths", g().import_paths.filter((x) => x !== p))}
          testId="grpc-import-paths"
        />
      </Show>
      <NetworkCard
        tab={props.tab}
        open={props.panel.networkOpen()}
        onToggle={() => props.panel.setNetworkOpen(!props.panel.networkOpen())}
        title="DNS overrides, proxy, TLS (custom CA, client certificate, insecure mode) and the connect timeout (DNS → TCP → TLS → HTTP/2, not the call)"
        testId="grpc-network"
      />
    </div>
  );
}

function PathList(props: {
  title: string;
  action: string;
  placeholder: string;
  fieldLabel: string;
  empty: string;
  paths: string[];
  text: string;
  onText: (text: string) => void;
  onAdd: () => void;
  onRemove: (path: string) => void;
  testId: string;
}) {
  return (
    <div data-testid={props.testId}>
      <div class="mb-1.5 text-sm font-semibold">{props.title}</div>
      <div class="mb-2 flex gap-1.5">
        <input
          class="field !h-8 min-w-0 flex-1 font-mono text-sm"
          placeholder={props.placeholder}
          aria-label={props.fieldLabel}
          spellcheck={false}
          value={props.text}
          onInput={(e) => props.onText(e.currentTarget.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              props.onAdd();
            }
          }}
        />
        <button class="btn btn-sm shrink-0" onClick={() => props.onAdd()}>
          {props.action}
        </button>
      </div>
      <Show when={props.paths.length > 0} fallback={<p class="text-sm text-secondary">{props.empty}</p>}>
        <ul class="space-y-1">
          <For each={props.paths}>
            {(path) => (
              <li class="flex items-center gap-2 rounded-lg border border-subtle px-2 py-1">
                <span class="min-w-0 flex-1 truncate font-mono text-sm" title={path}>{path}</span>
                <button class="icon-btn !h-6 !w-6" title="Remove" aria-label={`Remove ${path}`} onClick={() => props.onRemove(path)}>
                  <X size={12} />
                </button>
              </li>
            )}
          </For>
        </ul>
      </Show>
    </div>
  );
}
