import { createEffect, createSignal, For, Match, on, Show, Switch } from "solid-js";
import type { H2FrameEvent, HttpExecutionResult } from "../../gen/commands";
import { formatBytes } from "../../lib/format";
import { Pill } from "../../ui/Pill";
import type { BadgeColour } from "../../workbench/pills";
import { fetchBytes } from "../raw_bytes";
import { hexRow, hexRowCount, textLines } from "./hex_rows";
import { VirtualRows } from "./VirtualRows";

type Mode = "text" | "hex" | "frames";
type Direction = "sent" | "received";

/** Only this much of a capture is decoded as text. */
const TEXT_LIMIT = 256 * 1024;
const LINE_HEIGHT = 20;
const FRAME_HEIGHT = 30;
export const EVICTED_TEXT = "Raw bytes are no longer cached for this response. Send the request again.";

function frameColour(type: string): BadgeColour {
  if (type === "HEADERS" || type === "CONTINUATION") return "blue";
  if (type === "DATA") return "lime";
  if (type === "SETTINGS" || type === "WINDOW_UPDATE" || type === "PING") return "neutral";
  return "rose";
}

/** The bytes that went over the connection, above TLS: as text, as a hex dump, or as the
 *  HTTP/2 frames. The bytes are fetched on demand and only while the engine keeps them. */
export function RawWireView(props: { result: HttpExecutionResult }) {
  const isH2 = () => props.result.http_version === "HTTP/2";
  const [mode, setMode] = createSignal<Mode>(isH2() ? "frames" : "text");
  const [direction, setDirection] = createSignal<Direction>("received");
  // undefined while loading, null when the fetch failed.
  const [bytes, setBytes] = createSignal<Uint8Array | null | undefined>(undefined);
  let call = 0;
  const w = () => props.result.wire;

  createEffect(
    on([mode, direction, () => props.result.execution_id], ([m, dir, executionId]) => {
      if (m === "frames") return;
      const mine = ++call;
      setBytes(undefined);
      void fetchBytes("fetch_wire_capture", { executionId, direction: dir }).then((reply) => {
        if (mine === call) setBytes(reply.ok ? reply.bytes : null);
      });
    }),
  );

  const total = () => (direction() === "sent" ? w().bytes_sent : w().bytes_received);
  const captured = () => (direction() === "sent" ? w().captured_sent : w().captured_received);
  const head = () => (direction() === "sent" ? w().request_head : w().response_head);
  const lines = () => {
    if (isH2()) {
      return textLines(`# HTTP/2 is a binary protocol. Decoded ${direction() === "sent" ? "request" : "response"} header block:\n${head()}`);
    }
    const b = bytes();
    if (b === null) return textLines(head());
    if (b === undefined) return [];
    return textLines(new TextDecoder("utf-8").decode(b.subarray(0, TEXT_LIMIT)));
  };

  const segment = (value: Mode, label: string) => (
    <button role="radio" aria-checked={mode() === value} class="rounded-md px-2.5 py-0.5" classList={{ "bg-tertiary font-semibold": mode() === value }} onClick={() => setMode(value)} data-testid={`wire-mode-${value}`}>
      {label}
    </button>
  );
  const dirButton = (value: Direction, label: string) => (
    <button role="radio" aria-checked={direction() === value} class="rounded-md px-2.5 py-0.5" classList={{ "bg-tertiary font-semibold": direction() === value }} onClick={() => setDirection(value)} data-testid={`wire-dir-${value}`}>
      {label}
    </button>
  );

  return (
    <div class="flex h-full min-h-0 flex-col gap-2 text-sm" data-testid="raw-wire">
      <div class="inline-flex self-start rounded-lg border border-button p-0.5" role="radiogroup" aria-label="Wire view">
        {segment("text", "Raw Text")}
        {segment("hex", "Hex + ASCII")}
        {segment("frames", `HTTP/2 Frames (${w().h2_frames.length.toLocaleString()})`)}
      </div>
      <p class="text-xs text-muted">
        The bytes are tapped above TLS: HTTPS traffic is shown decrypted, exactly as the HTTP client wrote and read it.
      </p>
      <Show when={mode() !== "frames"}>
        <div class="flex items-center gap-3">
          <div class="inline-flex rounded-lg border border-button p-0.5" role="radiogroup" aria-label="Direction">
            {dirButton("sent", "→ Sent")}
            {dirButton("received", "← Received")}
          </div>
          <span class="font-mono text-secondary" data-testid="wire-size">
            {formatBytes(total())}
            {captured() < total() ? ` (first ${formatBytes(captured())} captured)` : ""}
          </span>
        </div>
      </Show>
      <Switch>
        <Match when={mode() === "text"}>
          <Show when={isH2() || bytes() !== undefined} fallback={<p class="text-secondary">Loading bytes…</p>}>
            <VirtualRows
              count={lines().length}
              rowHeight={LINE_HEIGHT}
              overscan={30}
              testId="wire-text"
              class="rounded-xl border border-subtle bg-panel font-mono text-code"
              row={(i) => <div class="whitespace-pre px-3 leading-5">{lines()[i] || " "}</div>}
            />
            <Show when={!isH2() && captured() > TEXT_LIMIT}>
              <p class="text-xs text-muted">Showing the first 256 KB as text. Use Hex + ASCII to browse everything captured.</p>
            </Show>
          </Show>
        </Match>
        <Match when={mode() === "hex"}>
          <Switch>
            <Match when={bytes() === undefined}>
              <p class="text-secondary">Loading bytes…</p>
            </Match>
            <Match when={bytes() === null}>
              <p class="text-secondary" data-testid="wire-evicted">{EVICTED_TEXT}</p>
            </Match>
            <Match when={bytes()}>
              {(b) => (
                <VirtualRows
                  count={hexRowCount(b().length)}
                  rowHeight={LINE_HEIGHT}
                  overscan={20}
                  testId="wire-hex"
                  class="rounded-xl border border-subtle bg-panel font-mono text-code"
                  row={(i) => {
                    const r = hexRow(b(), i);
                    return (
                      <div class="flex gap-4 whitespace-pre px-3 leading-5" data-testid="hex-row">
                        <span class="text-muted">{r.offset}</span>
                        <span>{r.hex}</span>
                        <span class="text-secondary">{r.ascii}</span>
                      </div>
                    );
                  }}
                />
              )}
            </Match>
          </Switch>
        </Match>
        <Match when={mode() === "frames"}>
          <FramesTable frames={w().h2_frames} truncated={w().h2_frames_truncated} httpVersion={props.result.http_version} />
        </Match>
      </Switch>
    </div>
  );
}

function FramesTable(props: { frames: H2FrameEvent[]; truncated: boolean; httpVersion: string }) {
  return (
    <Show
      when={props.frames.length > 0}
      fallback={
        <p class="text-secondary" data-testid="wire-no-frames">
          No HTTP/2 frames — this exchange used {props.httpVersion}. Frames appear when the server negotiates h2 via ALPN (or with HTTP/2 forced in Network settings).
        </p>
      }
    >
      <div class="flex min-h-0 flex-1 flex-col overflow-hidden rounded-xl border border-subtle">
        <div class="frame-row shrink-0 border-b border-subtle bg-panel font-semibold text-secondary">
          <For each={["#", "Dir", "Time", "Type", "Stream", "Length", "Flags", "Detail"]}>{(h) => <span>{h}</span>}</For>
        </div>
        <VirtualRows
          count={props.frames.length}
          rowHeight={FRAME_HEIGHT}
          overscan={15}
          testId="wire-frames"
          row={(i) => {
            const f = props.frames[i];
            return (
              <div class="frame-row h-full border-b border-subtle font-mono" data-testid="frame-row">
                <span class="text-muted">{f.seq}</span>
                <span classList={{ "text-accent": f.direction === "sent", "text-secondary": f.direction !== "sent" }}>
                  {f.direction === "sent" ? "→ sent" : "← recv"}
                </span>
                <span class="text-secondary">+{(f.at_us / 1000).toFixed(2)}ms</span>
                <span><Pill colour={frameColour(f.frame_type)}>{f.frame_type}</Pill></span>
                <span>{f.stream_id}</span>
                <span>{f.length}</span>
                <span class="text-secondary">{f.flags.join(" | ")}</span>
                <span class="truncate" title={f.detail}>{f.detail}</span>
              </div>
            );
          }}
        />
      </div>
      <Show when={props.truncated}>
        <p class="text-xs text-muted">Showing the first 5,000 frames.</p>
      </Show>
    </Show>
  );
}
