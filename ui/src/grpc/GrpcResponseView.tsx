// The right-hand pane of a gRPC tab: the decoded response (the latest one for streams)
// with the error details, every sent and received message, the metadata, and the
// connection, under a status indicator that follows the call to its final status.

import { createEffect, createSignal, Match, on, Show, Switch } from "solid-js";
import { ShieldAlert } from "lucide-solid";
import type { GrpcMethodKind } from "../gen/commands";
import { formatBytes } from "../lib/format";
import { Pill } from "../ui/Pill";
import { SubTabStrip, type SubTabItem } from "../ui/SubTabStrip";
import type { GrpcCallModel } from "./grpc_call_store";
import { ConnectionTab, MetadataTab, ResponseTab } from "./GrpcCallTabs";
import { StreamTab } from "./GrpcStreamTab";
import {
  callStatus,
  endNotice,
  kindStreamsOutput,
  shortDuration,
  TONE_COLOURS,
  type StatusTone,
} from "./grpc_texts";
import { WarningRows } from "./WarningRows";

export type ResponseSubTab = "response" | "stream" | "metadata" | "connection";

const TONE_TEXT: Record<StatusTone, string> = {
  green: "text-[var(--badge-lime-text)]",
  amber: "text-[var(--badge-yellow-text)]",
  red: "text-error",
  idle: "text-muted",
};

export function GrpcResponseView(props: {
  call: GrpcCallModel | undefined;
  methodKind: GrpcMethodKind | null;
  onReuse: (json: string) => void;
}) {
  const kind = () => props.call?.info()?.kind ?? props.methodKind;
  const streamingOutput = () => kindStreamsOutput(kind());
  const [sub, setSub] = createSignal<ResponseSubTab>("response");
  createEffect(on(() => props.call, () => setSub(kindStreamsOutput(props.call?.info()?.kind ?? props.methodKind) ? "stream" : "response")));

  const status = () => {
    const c = props.call;
    if (!c) return null;
    const result = c.result();
    return callStatus({
      status: c.status(),
      clientStreams: c.clientStreams(),
      halfClosed: c.halfClosed(),
      streamingOutput: streamingOutput(),
      failure: c.failure(),
      result: result ? { code: result.status.code, name: result.status.name } : null,
    });
  };
  const notice = () => {
    const c = props.call;
    if (!c) return null;
    return endNotice(c.failure(), c.result()?.status ?? null);
  };
  const warnings = () => props.call?.info()?.warnings ?? [];
  const tls = () => props.call?.info()?.tls ?? null;
  const stats = () => props.call?.stats();
  const streamCount = () => (stats() ? stats()!.sent_messages + stats()!.received_messages : 0);
  const metaCount = () => (props.call?.headers()?.length ?? 0) + (props.call?.result()?.trailers.length ?? 0);
  const pastConnecting = () => !!props.call && props.call.status() !== "connecting";

  const tabs = (): SubTabItem<ResponseSubTab>[] => [
    { id: "response", label: "Response" },
    { id: "stream", label: "Stream", count: streamCount() },
    { id: "metadata", label: "Metadata", count: metaCount() },
    { id: "connection", label: "Connection" },
  ];

  return (
    <section class="flex h-full min-h-0 flex-col" aria-label="gRPC response" data-testid="grpc-response">
      <SubTabStrip
        items={tabs()}
        active={sub()}
        onSelect={setSub}
        testPrefix="grpc"
        testIds={{ tab: (id) => `grpc-rtab-${id}` }}
        scroll
        end={
          <div class="flex shrink-0 items-center gap-2 py-1.5 text-sm" role="status" aria-live="polite">
            <Show when={status()}>
              {(s) => (
                <Show
                  when={s().active}
                  fallback={
                    <Pill colour={TONE_COLOURS[s().tone]} testId="grpc-status">
                      {s().label}
                    </Pill>
                  }
                >
                  <span class={`flex items-center gap-1.5 font-medium ${TONE_TEXT[s().tone]}`} data-testid="grpc-status" data-colour={TONE_COLOURS[s().tone]}>
                    <span class="pulse h-2 w-2 rounded-full bg-current" />
                    {s().label}
                  </span>
                </Show>
              )}
            </Show>
            <Show when={tls() && !tls()!.verified}>
              <span title={tls()!.verification_error ?? "Certificate not verified"}>
                <Pill colour="rose">
                  <ShieldAlert size={12} />
                </Pill>
              </span>
            </Show>
            <Show when={pastConnecting() && stats()}>
              <span class="font-mono text-xs text-secondary" title="Call duration" data-testid="grpc-duration">
                {shortDuration(stats()!.elapsed_ms)}
              </span>
              <span class="font-mono text-xs text-secondary" title="Bytes received (protobuf)">
                {formatBytes(stats()!.received_bytes)}
              </span>
            </Show>
          </div>
        }
      />
      <Show when={notice() || warnings().length > 0}>
        <div class="max-h-40 shrink-0 space-y-1 overflow-auto border-b border-subtle px-3 py-2 text-sm" data-testid="grpc-notice-area">
          <Show when={notice()}>
            {(n) => (
              <p class={`whitespace-pre-wrap break-words ${TONE_TEXT[n().tone]}`} data-testid="grpc-notice">
                {n().text}
              </p>
            )}
          </Show>
          <WarningRows warnings={warnings()} />
        </div>
      </Show>
      <div class="relative min-h-0 flex-1">
        <Switch>
          <Match when={sub() === "response"}>
            <ResponseTab call={props.call} streamingOutput={streamingOutput()} onLatest={() => setSub("stream")} />
          </Match>
          <Match when={sub() === "stream"}>
            <StreamTab call={props.call} onReuse={props.onReuse} />
          </Match>
          <Match when={sub() === "metadata"}>
            <MetadataTab call={props.call} />
          </Match>
          <Match when={sub() === "connection"}>
            <ConnectionTab call={props.call} />
          </Match>
        </Switch>
      </div>
    </section>
  );
}
