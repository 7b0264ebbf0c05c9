import { createEffect, createSignal, For, Match, on, Show, Switch } from "solid-js";
import { ChevronDown, Link, Send } from "lucide-solid";
import { formatAge } from "../lib/format";
import { cancelActiveRequest } from "../workbench/send_actions";
import { tabsState } from "../workbench/tabs_store";
import { MenuButton } from "../ui/MenuButton";
import { Pill } from "../ui/Pill";
import { Spinner } from "../ui/Spinner";
import { BodyTab } from "./BodyTab";
import { CookiesTab } from "./CookiesTab";
import { ErrorCard } from "./ErrorCard";
import { HeadersTab } from "./HeadersTab";
import { StatusLine } from "./StatusLine";
import { TimelineTab } from "./TimelineTab";
import { TimingWaterfallView } from "./TimingWaterfallView";
import { TlsInspectionView } from "./TlsInspectionView";
import { AuthStrip } from "./AuthStrip";
import { ResponseStreamView } from "./stream/ResponseStreamView";
import { streamOf } from "./stream/stream_registry";
import { RawWireView } from "./wire/RawWireView";
import { ScriptConsoleView } from "./ScriptConsoleView";
import { ScriptTestsView } from "./ScriptTestsView";
import { consoleTabLabel, testsTabLabel } from "./script_report";
import { revealWhenSelected, useScrollStrip } from "../ui/scroll_strip";

type SubTab = "stream" | "body" | "headers" | "cookies" | "tests" | "console" | "timing" | "tls" | "wire" | "timeline";

/** The outcome of the tab's latest send. */
export function ResponsePanel(props: { tabId: string }) {
  const [selected, setSelected] = createSignal<SubTab>("body");
  const result = () => tabsState.responses[props.tabId];
  const error = () => tabsState.requestErrors[props.tabId] ?? null;
  const sending = () => tabsState.sending[props.tabId] === true;
  const events = () => tabsState.telemetryEvents[props.tabId] ?? [];
  const networkInherited = () => tabsState.tabs.find((t) => t.id === props.tabId)?.network_inherit ?? true;
  const scripts = () => result()?.scripts;
  const stream = () => streamOf(props.tabId);
  const [autoSwitched, setAutoSwitched] = createSignal(false);
  const shown = (): SubTab => (selected() === "stream" && !stream() ? "body" : selected());
  const choose = (id: SubTab) => {
    setSelected(id);
    setAutoSwitched(false);
  };
  // While a send runs and its stream wants the panel, the Stream sub-tab stays selected.
  createEffect(() => {
    const s = stream();
    if (!sending() || !s || !s.liveView()) return;
    // A Stream selection left over from an earlier send showed Body meanwhile: taking the
    // panel back is an automatic switch too.
    if (shown() !== "stream" || !autoSwitched()) {
      setSelected("stream");
      setAutoSwitched(true);
    }
  });
  // When the send ends, chunked and download streams hand the panel back to Body.
  createEffect(
    on(sending, (now, before) => {
      if (before && !now && autoSwitched()) {
        const mode = stream()?.meta().mode;
        if (mode === "chunked" || mode === "download") setSelected("body");
      }
      if (!now) setAutoSwitched(false);
    }),
  );
  const tabs = (): [SubTab, string][] => {
    const r = result();
    const s = stream();
    const streamLabel = s
      ? `${s.meta().status === "live" ? "● " : ""}Stream${s.meta().mode === "download" ? "" : ` (${s.meta().progress.events.toLocaleString()})`}`
      : "";
    return [
      ...(s ? [["stream", streamLabel] as [SubTab, string]] : []),
      ["body", "Body"],
      ["headers", r ? `Headers (${r.headers.length})` : "Headers"],
      ["cookies", r ? `Cookies (${r.cookies_set.length})` : "Cookies"],
      ["tests", testsTabLabel(scripts())],
      ["console", consoleTabLabel(scripts())],
      ["timing", "Timing"],
      ["tls", "TLS / Security"],
      ["wire", "Raw Wire"],
      ["timeline", `Timeline (${events().length})`],
    ];
  };
  const idle = () => !sending() && result() !== undefined;
  let strip: HTMLDivElement | undefined;
  // A pane too narrow for every sub-tab scrolls them and offers them all in a menu at its
  // end, so that the ones past the edge are a click away.
  const [overflowing, setOverflowing] = createSignal(false);
  useScrollStrip(() => strip, setOverflowing);
  return (
    <section class="flex h-full min-w-0 flex-col bg-base" aria-label="Response">
      <div class="flex shrink-0 items-center border-b border-subtle pt-2 pr-1">
        <div ref={strip} class="scroll-strip flex min-w-0 flex-1 items-center gap-0.5 overflow-x-auto pl-3 no-scrollbar" role="tablist">
          <For each={tabs()}>
            {([id, label]) => (
              <button
                ref={(el) => revealWhenSelected(el, () => shown() === id)}
                role="tab"
                class="sub-tab"
                data-active={shown() === id ? "" : undefined}
                aria-selected={shown() === id}
                data-testid={`response-tab-${id}`}
                onClick={() => choose(id)}
              >
                {label}
              </button>
            )}
          </For>
        </div>
        <Show when={overflowing()}>
          <MenuButton
            label="All response tabs"
            class="icon-btn shrink-0"
            items={tabs().map(([id, label]) => ({ label, checked: shown() === id, run: () => choose(id) }))}
            testId="response-tabs-menu"
          >
            <ChevronDown size={14} />
          </MenuButton>
        </Show>
      </div>
      <div class="flex min-h-0 flex-1 flex-col gap-3 p-4">
        <Show when={idle()}>
          <StatusLine result={result()!} tabId={props.tabId} onTestsPill={() => choose("tests")} />
        </Show>
        <Show when={error()}>{(e) => <ErrorCard error={e()} networkInherited={networkInherited()} tabId={props.tabId} />}</Show>
        <Show when={idle() && result()!.chained_values?.length}>
          <div class="flex flex-wrap items-center gap-1.5 text-sm">
            <span class="text-secondary">Chained values used:</span>
            <For each={result()!.chained_values ?? []}>
              {(v) => (
                <Pill colour="blue" title={`${v.request_name} · ${v.source} ${v.path} = ${v.value_preview}`}>
                  <Link size={11} /> {v.request_name} {v.source === "body" ? v.path : `${v.source} ${v.path}`}{" "}
                  {v.ran_upstream ? "· sent first" : `· ${formatAge(v.response_age_secs ?? 0)} old`}
                </Pill>
              )}
            </For>
          </div>
        </Show>
        <Show when={idle() && result()!.auth}>{(auth) => <AuthStrip report={auth()} />}</Show>
        <Show when={idle() && result()!.warnings.length}>
          <div class="space-y-1">
            <For each={result()!.warnings}>
              {(w) => (
                <div class="flex items-start gap-2 text-sm">
                  <Pill colour="yellow">Warning</Pill>
                  <span class="text-secondary">{w}</span>
                </div>
              )}
            </For>
          </div>
        </Show>
        <div class="min-h-0 flex-1 overflow-auto">
          <Switch>
            <Match when={shown() === "stream" && stream()}>
              {(s) => <ResponseStreamView buffer={s()} canCancel={sending()} onCancel={() => void cancelActiveRequest()} />}
            </Match>
            <Match when={sending()}>
              <div class="flex h-full flex-col items-center justify-center gap-3 text-md text-secondary" data-testid="sending-state">
                <Spinner size={22} />
                <span>{events().length ? events()[events().length - 1].message : "Sending request…"}</span>
                <button class="btn btn-sm" onClick={() => void cancelActiveRequest()}>
                  Cancel
                </button>
              </div>
            </Match>
            <Match when={result()}>
              {(r) => (
                <Switch>
                  <Match when={shown() === "body"}>
                    <BodyTab tabId={props.tabId} result={r()} />
                  </Match>
                  <Match when={shown() === "headers"}>
                    <HeadersTab result={r()} />
                  </Match>
                  <Match when={shown() === "cookies"}>
                    <CookiesTab result={r()} />
                  </Match>
                  <Match when={shown() === "timing"}>
                    <TimingWaterfallView result={r()} />
                  </Match>
                  <Match when={shown() === "tls"}>
                    <TlsInspectionView result={r()} />
                  </Match>
                  <Match when={shown() === "wire"}>
                    <RawWireView result={r()} />
                  </Match>
                  <Match when={shown() === "timeline"}>
                    <TimelineTab events={events()} />
                  </Match>
                  <Match when={shown() === "tests"}>
                    <ScriptTestsView report={r().scripts} />
                  </Match>
                  <Match when={shown() === "console"}>
                    <ScriptConsoleView report={r().scripts} />
                  </Match>
                </Switch>
              )}
            </Match>
            <Match when={!error()}>
              <div class="flex h-full flex-col items-center justify-center gap-3 text-center text-secondary" data-testid="response-empty">
                <div class="flex h-12 w-12 items-center justify-center rounded-2xl bg-tertiary">
                  <Send size={20} class="text-muted" />
                </div>
                <p class="text-body text-primary">Enter the URL and click Send to get a response</p>
                <p class="text-sm">
                  <span class="kbd">Ctrl+Enter</span> sends · <span class="kbd">Ctrl+S</span> saves to a collection
                </p>
              </div>
            </Match>
          </Switch>
        </div>
      </div>
    </section>
  );
}
