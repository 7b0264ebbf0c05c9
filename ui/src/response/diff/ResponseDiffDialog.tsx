// "Response Diff": two responses compared by the engine, with what to ignore chosen
// here and remembered across sessions.

import { For, Match, Show, Switch } from "solid-js";
import * as Dialog from "@kobalte/core/dialog";
import { ArrowLeftRight, ChevronDown, ChevronUp, GitCompare, RotateCw, TriangleAlert, X } from "lucide-solid";
import { isDesktop } from "../../bridge/host";
import { Pill } from "../../ui/Pill";
import { Spinner } from "../../ui/Spinner";
import { addIgnored, toggleHeader } from "./diff_options";
import { createDiffSession, type DiffSession, type DiffTab } from "./diff_session";
import { currentDiffRequest } from "./diff_store";
import { elapsedText, headerChangeCount, NO_LONGER_CACHED_HINT, summaryPills, timeDifference } from "./diff_texts";
import { BodyDiffTab } from "./BodyDiffTab";
import { DiffOptionsBar } from "./DiffOptionsBar";
import { FieldChangesTab } from "./FieldChangesTab";
import { HeadersDiffTab } from "./HeadersDiffTab";
import { StatusTimingTab } from "./StatusTimingTab";
import "./diff.css";

export function ResponseDiffDialog() {
  const session = createDiffSession();
  return (
    <Dialog.Root open={currentDiffRequest() !== null} onOpenChange={(open) => !open && session.close()}>
      <Dialog.Portal>
        <Dialog.Overlay class="fixed inset-0 z-40 bg-black/30" />
        <Dialog.Content
          class="fixed left-1/2 top-[3.5vh] z-50 flex h-[93vh] w-[min(1440px,97vw)] -translate-x-1/2 flex-col overflow-hidden rounded-2xl border border-strong bg-elevated shadow-popover outline-none"
          data-testid="response-diff-dialog"
        >
          <DiffHeader session={session} />
          <DiffOptionsBar session={session} />
          <Show when={session.report()}>
            <DiffTabBar session={session} />
          </Show>
          <div class="flex min-h-0 flex-1 flex-col px-5 py-3">
            <DiffContent session={session} />
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function DiffHeader(props: { session: DiffSession }) {
  const s = props.session;
  const delta = () => {
    const r = s.report();
    return r ? timeDifference(r.left.total_us, r.right.total_us) : null;
  };
  const canRerun = () => currentDiffRequest()?.kind === "environments" && s.phase() !== "running";
  return (
    <div class="flex shrink-0 items-center gap-3 border-b border-subtle px-5 py-3">
      <GitCompare size={16} class="shrink-0 text-accent" />
      <Dialog.Title class="shrink-0 text-lg font-semibold text-primary">Response Diff</Dialog.Title>
      <Show when={s.report()}>
        {(r) => (
          <div class="flex min-w-0 flex-wrap items-center gap-1.5" data-testid="diff-summary">
            <For each={summaryPills(r())}>
              {(p) => (
                <Pill colour={p.colour} title={p.title || undefined} testId={p.testId}>
                  {p.text}
                </Pill>
              )}
            </For>
            <Pill colour="neutral" title="Total time, B compared with A" testId="diff-delta">
              Δ {delta()!.text}
            </Pill>
            <span class="font-mono text-xs text-muted" data-testid="diff-elapsed">{elapsedText(r().elapsed_us)}</span>
          </div>
        )}
      </Show>
      <div class="ml-auto flex shrink-0 items-center gap-2">
        <Show when={s.phase() === "computing"}>
          <Spinner />
        </Show>
        <Show when={canRerun()}>
          <button class="btn btn-sm" title="Send both requests again" onClick={s.rerun}>
            <RotateCw size={13} /> Re-run
          </button>
        </Show>
        <Show when={s.report()}>
          <button class="btn btn-sm" title="Swap A and B" onClick={s.swap}>
            <ArrowLeftRight size={13} /> Swap
          </button>
        </Show>
        <Dialog.CloseButton class="icon-btn" aria-label="Close">
          <X size={15} />
        </Dialog.CloseButton>
      </div>
    </div>
  );
}

function DiffTabBar(props: { session: DiffSession }) {
  const s = props.session;
  const r = () => s.report()!;
  const tabs = (): [DiffTab, string][] => [
    ["body", "Body"],
    ...(r().body.mode === "json" ? [["fields", `Field changes (${r().body.changes_total})`] as [DiffTab, string]] : []),
    ["headers", `Headers (${headerChangeCount(r())})`],
    ["status", "Status & Timing"],
  ];
  const shown = () => (s.tab() === "fields" && r().body.mode !== "json" ? "body" : s.tab());
  const lines = () => r().body.lines;
  return (
    <div class="flex shrink-0 items-center gap-0.5 border-b border-subtle px-5 pt-2" role="tablist">
      <For each={tabs()}>
        {([id, label]) => (
          <button
            role="tab"
            class="sub-tab"
            data-active={shown() === id ? "" : undefined}
            aria-selected={shown() === id}
            data-testid={`diff-tab-${id}`}
            onClick={() => s.setTab(id)}
          >
            {label}
          </button>
        )}
      </For>
      <Show when={shown() === "body" && s.navigation()}>
        {(nav) => (
          <div class="ml-auto flex items-center gap-1 pb-1.5 text-sm">
            <span class="mr-2 font-mono text-secondary" data-testid="diff-line-counts">
              +{lines().added} −{lines().removed} ~{lines().modified} lines
            </span>
            <button class="icon-btn" title="Previous change" aria-label="Previous change" onClick={() => nav().previous()}>
              <ChevronUp size={14} />
            </button>
            <button class="icon-btn" title="Next change" aria-label="Next change" onClick={() => nav().next()}>
              <ChevronDown size={14} />
            </button>
          </div>
        )}
      </Show>
    </div>
  );
}

function DiffContent(props: { session: DiffSession }) {
  const s = props.session;
  const shown = () => {
    const r = s.report();
    return s.tab() === "fields" && r?.body.mode !== "json" ? "body" : s.tab();
  };
  return (
    <Switch>
      <Match when={s.phase() === "running"}>
        <div class="flex flex-1 flex-col items-center justify-center gap-3 text-md text-secondary" data-testid="diff-running">
          <Spinner size={22} />
          <span>Sending the request to both environments in parallel…</span>
          <button class="btn btn-sm" onClick={s.cancelRun}>
            <X size={13} /> Cancel
          </button>
        </div>
      </Match>
      <Match when={s.error()}>
        {(e) => (
          <div class="flex items-start gap-3 rounded-xl border border-error/40 p-4" role="alert" data-testid="diff-error">
            <TriangleAlert size={16} class="mt-0.5 shrink-0 text-error" />
            <div class="min-w-0 flex-1 space-y-1.5">
              <p class="font-semibold text-primary">{e().kind === "Cancelled" ? "Cancelled" : "Could not compare the responses"}</p>
              <p class="break-words text-md text-secondary">{e().message}</p>
              <Show when={e().message.includes("no longer cached")}>
                <p class="text-md text-secondary" data-testid="diff-cache-hint">{NO_LONGER_CACHED_HINT}</p>
              </Show>
              <Show when={isDesktop()}>
                <button class="btn btn-sm" onClick={s.rerun}>
                  <RotateCw size={13} /> Try again
                </button>
              </Show>
            </div>
          </div>
        )}
      </Match>
      <Match when={!s.report() || !s.texts()}>
        <div class="flex flex-1 items-center justify-center gap-2 text-md text-secondary" data-testid="diff-computing">
          <Spinner /> The engine is comparing the responses…
        </div>
      </Match>
      <Match when={shown() === "body"}>
        <Show when={`${s.report()!.diff_id}:${s.report()!.revision}`} keyed>
          <BodyDiffTab report={s.report()!} texts={s.texts()!} onReady={s.setNavigation} />
        </Show>
      </Match>
      <Match when={shown() === "fields"}>
        <FieldChangesTab
          body={s.report()!.body}
          filter={s.fieldFilter()}
          onFilter={s.setFieldFilter}
          onIgnore={(path) => s.changeOptions((o) => ({ ...o, ignore_paths: addIgnored(o.ignore_paths, path) }))}
        />
      </Match>
      <Match when={shown() === "headers"}>
        <HeadersDiffTab
          report={s.report()!}
          showUnchanged={s.showUnchanged()}
          onShowUnchanged={s.setShowUnchanged}
          onToggle={(name) => s.changeOptions((o) => ({ ...o, ignore_headers: toggleHeader(o.ignore_headers, name) }))}
        />
      </Match>
      <Match when={shown() === "status"}>
        <StatusTimingTab report={s.report()!} />
      </Match>
    </Switch>
  );
}
