// The diff dialog's working state: it runs each request the shared state sets, keeps
// only the newest reply, fetches both texts of a revision in parallel, and recomputes
// 120 ms after the last option change.

import { batch, createEffect, createSignal, on, onCleanup } from "solid-js";
import { commands, type CommandReply, type CoreError, type DiffSource, type ResponseDiffReport } from "../../gen/commands";
import { isDesktop } from "../../bridge/host";
import { searchHistoryEntries } from "../../history/history_actions";
import { historyState } from "../../history/history_store";
import { asCoreError } from "../../workbench/types";
import { fetchBytes } from "../raw_bytes";
import { asCommandOptions, loadDiffOptions, saveDiffOptions, type DiffOptionValues } from "./diff_options";
import { closeDiff, currentDiffRequest, openDiff, type DiffRequest } from "./diff_store";
import { engineTab } from "../../workbench/tab_identity";

export type DiffPhase = "idle" | "computing" | "running";
export type DiffTab = "body" | "fields" | "headers" | "status";

/** Milliseconds after the last option change before the diff is computed again. */
export const RECOMPUTE_DELAY_MS = 120;

export const OUTSIDE_DESKTOP_MESSAGE = "Response diffs are computed by the engine of the Corvanite desktop application, which this page cannot reach.";

export interface DiffTexts {
  left: string;
  right: string;
}

/** Moves the B editor's cursor between changed chunks. */
export interface DiffNavigation {
  next: () => void;
  previous: () => void;
}

const utf8 = new TextDecoder("utf-8", { ignoreBOM: true });

export function createDiffSession() {
  const [phase, setPhase] = createSignal<DiffPhase>("idle");
  const [report, setReport] = createSignal<ResponseDiffReport | null>(null);
  const [texts, setTexts] = createSignal<DiffTexts | null>(null);
  const [error, setError] = createSignal<CoreError | null>(null);
  const [options, setOptions] = createSignal<DiffOptionValues>(loadDiffOptions());
  const [tab, setTab] = createSignal<DiffTab>("body");
  const [showUnchanged, setShowUnchanged] = createSignal(false);
  const [fieldFilter, setFieldFilter] = createSignal("");
  const [navigation, setNavigation] = createSignal<DiffNavigation | null>(null);
  // Raised by every open, recompute and re-run: only the newest request's replies count.
  let counter = 0;
  let recomputeTimer: ReturnType<typeof setTimeout> | undefined;

  const stopRecompute = () => {
    if (recomputeTimer !== undefined) clearTimeout(recomputeTimer);
    recomputeTimer = undefined;
  };

  async function take(mine: number, call: Promise<CommandReply<ResponseDiffReport>>): Promise<void> {
    let reply: CommandReply<ResponseDiffReport>;
    try {
      reply = await call;
    } catch (e) {
      reply = { status: "error", error: { kind: "Internal", message: e instanceof Error ? e.message : String(e) } };
    }
    if (mine !== counter) return;
    if (reply.status === "error") {
      batch(() => {
        setError(asCoreError(reply.error));
        setPhase("idle");
      });
      return;
    }
    const next = reply.data;
    let pair: DiffTexts = { left: "", right: "" };
    if (next.body.mode !== "binary") {
      const read = (side: "left" | "right") => fetchBytes("read_diff_text", { diffId: next.diff_id, revision: next.revision, side });
      const [left, right] = await Promise.all([read("left"), read("right")]);
      const failed = !left.ok ? left : !right.ok ? right : null;
      if (failed && !failed.ok) {
        // A newer revision's reply is on its way: this one's texts are gone.
        if (mine !== counter || failed.message.includes("replaced by a newer")) return;
        batch(() => {
          setError({ kind: "Internal", message: failed.message });
          setPhase("idle");
        });
        return;
      }
      if (mine !== counter) return;
      pair = { left: left.ok ? utf8.decode(left.bytes) : "", right: right.ok ? utf8.decode(right.bytes) : "" };
    }
    batch(() => {
      setReport(next);
      setTexts(pair);
      setError(null);
      setPhase("idle");
    });
  }

  function start(request: DiffRequest | null): void {
    counter += 1;
    stopRecompute();
    batch(() => {
      setReport(null);
      setTexts(null);
      setError(null);
      setNavigation(null);
      setPhase("idle");
      setShowUnchanged(false);
      setFieldFilter("");
      if (request) setTab("body");
    });
    if (!request) return;
    const mine = counter;
    if (!isDesktop()) {
      setError({ kind: "Internal", message: OUTSIDE_DESKTOP_MESSAGE });
      return;
    }
    const opts = asCommandOptions(options());
    if (request.kind === "sources") {
      setPhase("computing");
      void take(mine, commands.openResponseDiff(request.left, request.right, opts));
      return;
    }
    setPhase("running");
    const run = commands.runEnvironmentDiff(engineTab(request.tab), request.leftEnvId, request.rightEnvId, opts).then((reply) => {
      void searchHistoryEntries(historyState.historyQuery);
      return reply;
    });
    void take(mine, run);
  }

  function recompute(): void {
    recomputeTimer = undefined;
    const current = report();
    if (!current) return;
    counter += 1;
    setPhase("computing");
    void take(counter, commands.computeResponseDiff(current.diff_id, asCommandOptions(options())));
  }

  /** Saves the new options at once and, once a report exists, recomputes after the pause. */
  function changeOptions(change: (o: DiffOptionValues) => DiffOptionValues): void {
    const next = change(options());
    setOptions(next);
    saveDiffOptions(next);
    if (!report()) return;
    stopRecompute();
    recomputeTimer = setTimeout(recompute, RECOMPUTE_DELAY_MS);
  }

  /** Closing stops a running Run & Diff of the request's tab. */
  function close(): void {
    const request = currentDiffRequest();
    if (request?.kind === "environments" && phase() === "running" && isDesktop()) void commands.cancelEnvironmentDiff(request.tabId);
    stopRecompute();
    closeDiff();
  }

  function cancelRun(): void {
    const request = currentDiffRequest();
    if (request?.kind === "environments" && isDesktop()) void commands.cancelEnvironmentDiff(request.tabId);
  }

  /** A new sources diff with the sides exchanged, each rebuilt from its summary. */
  function swap(): void {
    const r = report();
    if (!r) return;
    const source = (s: ResponseDiffReport["left"]): DiffSource => {
      if (s.source_kind === "history") return { kind: "history", entry_id: s.source_id, label: s.label };
      if (s.source_kind === "proxy") return { kind: "proxy", exchange_id: s.source_id, label: s.label };
      return { kind: "execution", execution_id: s.source_id, label: s.label };
    };
    openDiff({ kind: "sources", left: source(r.right), right: source(r.left) });
  }

  function rerun(): void {
    const request = currentDiffRequest();
    if (request) openDiff(request);
  }

  createEffect(on(currentDiffRequest, start));
  onCleanup(() => {
    counter += 1;
    stopRecompute();
  });

  return {
    phase,
    report,
    texts,
    error,
    options,
    tab,
    setTab,
    showUnchanged,
    setShowUnchanged,
    fieldFilter,
    setFieldFilter,
    navigation,
    setNavigation,
    changeOptions,
    close,
    cancelRun,
    swap,
    rerun,
  };
}

export type DiffSession = ReturnType<typeof createDiffSession>;
