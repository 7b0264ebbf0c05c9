// The Load Test view: header, form, error bar, and the live area or the empty state.

import { Match, Show, Switch } from "solid-js";
import { Gauge, TriangleAlert } from "lucide-solid";
import { LoadTestArea } from "./live/LoadTestArea";
import { LoadTestFormView } from "./LoadTestFormView";
import { exportLoadTestReport, loadTestState, newLoadTest, setLoadTestState, startLoadTest, stopLoadTest } from "./loadtest_store";
import { startTimeLabel } from "./formats";

function HeaderActions() {
  return (
    <Switch
      fallback={
        <button class="btn btn-primary" disabled={loadTestState.starting} onClick={() => void startLoadTest()}>
          {loadTestState.starting ? "Connecting…" : "Start Load Test"}
        </button>
      }
    >
      <Match when={loadTestState.running}>
        <button class="btn btn-danger !border-[#dc2626]" onClick={() => void stopLoadTest()}>
          Stop
        </button>
      </Match>
      <Match when={loadTestState.report}>
        <button class="btn" onClick={() => void exportLoadTestReport("html")}>
          Export HTML
        </button>
        <button class="btn" onClick={() => void exportLoadTestReport("json")}>
          Export JSON
        </button>
        <button class="btn btn-primary" onClick={newLoadTest}>
          New Load Test
        </button>
      </Match>
    </Switch>
  );
}

function Header() {
  const subtitle = () => {
    const report = loadTestState.report;
    if (report && !loadTestState.running) return `${report.name || report.target_label} · ${startTimeLabel(report.started_at)}`;
    return "High-concurrency HTTP/1.1 and HTTP/2 load straight from the engine, with live p50 / p95 / p99 latency.";
  };
  return (
    <header class="flex flex-wrap items-center gap-3">
      <Gauge size={22} class="shrink-0 text-[var(--accent-primary)]" />
      <div class="flex min-w-0 flex-1 flex-col">
        <h1 class="text-[15px] font-semibold text-primary">Load Testing</h1>
        <p class="truncate text-sm text-secondary" data-testid="loadtest-subtitle">
          {subtitle()}
        </p>
      </div>
      <div class="flex shrink-0 items-center gap-2" data-testid="loadtest-actions">
        <HeaderActions />
      </div>
    </header>
  );
}

function ErrorBar() {
  return (
    <div class="flex items-center gap-2 rounded-control border border-[#dc2626]/40 bg-[#dc2626]/10 px-3 py-2 text-sm" role="alert" data-testid="loadtest-error">
      <TriangleAlert size={16} class="shrink-0 text-error" />
      <span class="min-w-0 flex-1 select-text break-words">{loadTestState.error}</span>
      <button class="btn btn-sm" onClick={() => setLoadTestState("error", null)}>
        Dismiss
      </button>
    </div>
  );
}

function ReadyCard() {
  return (
    <section class="rounded-panel border border-subtle bg-panel p-6 text-center" data-testid="loadtest-empty">
      <h2 class="mb-2 text-[15px] font-semibold text-primary">Ready when you are</h2>
      <p class="mx-auto max-w-2xl text-sm text-secondary">
        Pick a target and a profile, then <strong>Start Load Test</strong>. Requests per second, active VUs and p50 / p95 / p99 latency update every 250 ms; the full
        report (percentile distribution, status breakdown, per-request table) is kept in the history on the left and exports to HTML or JSON. Try the built-in benchmark
        endpoint first: it answers instantly, so the numbers show what the load generator itself can do.
      </p>
    </section>
  );
}

/** A run that was going before the page opened: the engine names no figures of it until it ends. */
function FoundRunCard() {
  return (
    <section class="rounded-panel border border-subtle bg-panel p-6 text-center" data-testid="loadtest-found-run">
      <h2 class="mb-2 text-[15px] font-semibold text-primary">A load test is running</h2>
      <p class="mx-auto max-w-2xl text-sm text-secondary">
        It was started before this page opened, so its live figures are not shown here. Its report opens when it finishes; <strong>Stop</strong> ends it now.
      </p>
    </section>
  );
}

export default function LoadTestStudio() {
  const showsForm = () => !loadTestState.report || loadTestState.running;
  const showsArea = () => loadTestState.running || !!loadTestState.live || !!loadTestState.report;
  return (
    <div class="h-full overflow-auto" data-testid="loadtest-studio">
      <div class="mx-auto flex max-w-[1400px] flex-col gap-3 p-3">
        <Header />
        <Show when={showsForm()}>
          <LoadTestFormView />
        </Show>
        <Show when={loadTestState.error}>
          <ErrorBar />
        </Show>
        <Switch fallback={<ReadyCard />}>
          <Match when={loadTestState.foundRunId !== null && !loadTestState.live}>
            <FoundRunCard />
          </Match>
          <Match when={showsArea()}>
            <LoadTestArea />
          </Match>
        </Switch>
      </div>
    </div>
  );
}
