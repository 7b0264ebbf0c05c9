// The lower part of the load-test studio: the live state while a test runs, the whole
// report once it has finished or a stored one is opened.

import { createMemo, For, Show, type JSX } from "solid-js";
import * as Collapsible from "@kobalte/core/collapsible";
import type { LoadTestPoint, LoadTestReport, LoadTotals } from "../../gen/commands";
import { formatLatency, groupedCount, groupedTenths, rateCapNote } from "../formats";
import { loadTestPoints, loadTestPointsVersion, loadTestState } from "../loadtest_store";
import { PointColumns } from "../point_columns";
import { errorRateTone, formatBytes, percentileRows, progressPct, statusShares } from "./area_rules";
import { latencyLabel, rateLabel, vusLabel } from "./chart_rules";
import { LineChart, type ChartSeries } from "./LineChart";

const THROUGHPUT: ChartSeries[] = [
  { key: "rps", label: "Requests / s", colour: "--chart-rps" },
  { key: "error_rps", label: "Errors / s", colour: "--chart-error" },
  { key: "active_vus", label: "Active VUs", colour: "--chart-vus", right: true, dashed: true },
];
const LATENCY: ChartSeries[] = [
  { key: "p50_ms", label: "p50", colour: "--chart-p50" },
  { key: "p95_ms", label: "p95", colour: "--chart-p95" },
  { key: "p99_ms", label: "p99", colour: "--chart-p99" },
];

const seconds1 = (ms: number) => (ms / 1000).toFixed(1);

function Card(props: { title?: string; class?: string; testId?: string; children: JSX.Element }) {
  return (
    <section class={`flex flex-col gap-2 rounded-panel border border-subtle bg-panel p-3 ${props.class ?? ""}`} data-testid={props.testId}>
      <Show when={props.title}>
        <h3 class="text-sm font-semibold">{props.title}</h3>
      </Show>
      {props.children}
    </section>
  );
}

function resultPill(report: LoadTestReport | null): [string, string] | null {
  if (!report) return null;
  if (report.thresholds.length > 0) return report.passed ? ["Thresholds passed", "lime"] : ["Thresholds failed", "rose"];
  return report.status === "cancelled" ? ["Stopped", "yellow"] : ["Completed", "lime"];
}

function StatusCard(props: { totals: LoadTotals | null; plannedMs: number }) {
  const live = () => loadTestState.live;
  const report = () => loadTestState.report;
  const target = () => live()?.targetLabel ?? report()?.target_label ?? "";
  const profile = () => live()?.profileLabel ?? report()?.profile_label ?? "";
  const protocol = () => live()?.protocol ?? report()?.protocol ?? "";
  const pill = () => resultPill(report());
  return (
    <Card testId="loadtest-status">
      <div class="flex flex-wrap items-center gap-2 text-sm">
        <Show when={loadTestState.running} fallback={<Show when={pill()}>{(p) => <span class={`pill pill-${p()[1]}`} data-testid="loadtest-result">{p()[0]}</span>}</Show>}>
          <span class="pill pill-blue pulse" data-testid="loadtest-result">
            ● Running
          </span>
        </Show>
        <span class="max-w-[40ch] truncate font-medium" title={target()}>
          {target()}
        </span>
        <span class="text-secondary">{` · ${profile()}`}</span>
        <Show when={protocol()}>
          <span class="pill pill-neutral">{protocol()}</span>
        </Show>
        <span class="ml-auto font-mono text-secondary" data-testid="loadtest-elapsed">
          {`${seconds1(props.totals?.elapsed_ms ?? 0)} s / ${seconds1(props.plannedMs)} s`}
        </span>
      </div>
      <div class="h-1 w-full overflow-hidden rounded-full bg-tertiary">
        <div
          class="h-full rounded-full"
          data-testid="loadtest-progress"
          style={{ width: `${progressPct(props.totals, props.plannedMs)}%`, background: loadTestState.running ? "var(--accent-primary)" : "#16a34a" }}
        />
      </div>
    </Card>
  );
}

function Figure(props: { label: string; value: string; second?: string; large?: boolean; tone?: string }) {
  return (
    <div class="flex flex-col gap-0.5 rounded-control border border-subtle bg-base px-3 py-2" data-testid="loadtest-figure" data-label={props.label}>
      <span class="text-xs text-secondary">{props.label}</span>
      <span
        class="font-mono font-semibold"
        data-testid="loadtest-figure-value"
        style={{ "font-size": props.large ? "20px" : "16px", color: props.tone === "red" ? "var(--text-error)" : props.tone === "green" ? "#16a34a" : undefined }}
      >
        {props.value}
      </span>
      <Show when={props.second}>
        <span class="text-xs text-muted">{props.second}</span>
      </Show>
    </div>
  );
}

function Scorecard(props: { totals: LoadTotals | null; liveMode: boolean }) {
  const t = () => props.totals;
  const last = () => loadTestState.live?.last ?? null;
  const rate = () => t()?.error_rate_pct ?? 0;
  return (
    <div class="grid gap-2" style={{ "grid-template-columns": "repeat(auto-fill, minmax(140px, 1fr))" }} data-testid="loadtest-scorecard">
      <Figure label="Total requests" value={groupedCount(t()?.requests ?? 0)} />
      <Show
        when={props.liveMode}
        fallback={<Figure large label="Achieved RPS" value={groupedTenths(t()?.rps ?? 0)} second={rateCapNote(loadTestState.report?.config.profile)} />}
      >
        <Figure large label="RPS (now)" value={groupedCount(last()?.rps ?? 0)} second={`avg ${groupedCount(t()?.rps ?? 0)}`} />
      </Show>
      <Figure
        label="Error rate"
        value={`${rate().toFixed(2)} %`}
        tone={errorRateTone(rate(), t()?.requests ?? 0)}
        second={`${groupedCount((t()?.failed ?? 0) + (t()?.errors ?? 0))} failed`}
      />
      <Figure label="p50" value={formatLatency(t()?.latency.p50_ms)} />
      <Figure label="p95" value={formatLatency(t()?.latency.p95_ms)} />
      <Figure label="p99" value={formatLatency(t()?.latency.p99_ms)} />
      <Show when={props.liveMode} fallback={<Figure label="Max latency" value={formatLatency(t()?.latency.max_ms)} />}>
        <Figure label="Active VUs" value={groupedCount(last()?.active_vus ?? 0)} />
      </Show>
      <Show
        when={props.liveMode}
        fallback={<Figure label="Throughput" value={formatBytes(t()?.bytes_in ?? 0)} second={`received · ${groupedCount(t()?.connections_opened ?? 0)} conns`} />}
      >
        <Figure label="Throughput" value={`${formatBytes(last()?.bytes_in_per_s ?? 0)}/s`} second="received" />
      </Show>
    </div>
  );
}

function StatusBox(props: { totals: LoadTotals | null }) {
  const shares = () => statusShares(props.totals);
  return (
    <Card title="Status codes & errors" class="min-w-[320px] flex-1" testId="loadtest-statuses">
      <Show when={shares().length > 0} fallback={<p class="text-sm text-secondary">Waiting for the first responses…</p>}>
        <For each={shares()}>
          {(s) => (
            <div class="flex flex-col gap-1 text-sm" data-testid="loadtest-status-row">
              <div class="flex items-center gap-2">
                <span class="min-w-0 flex-1 truncate font-mono">{s.label}</span>
                <span class="font-mono">{groupedCount(s.count)}</span>
                <span class="w-20 text-right font-mono text-secondary">{`${s.share.toFixed(2)} %`}</span>
              </div>
              <div class="h-1.5 w-full rounded-full bg-tertiary">
                <div class="h-full rounded-full" style={{ width: `${s.barPct}%`, background: `var(${s.colour})` }} />
              </div>
            </div>
          )}
        </For>
      </Show>
    </Card>
  );
}

function DistributionBox(props: { report: LoadTestReport }) {
  const buckets = () => props.report.histogram;
  const largest = () => Math.max(1, ...buckets().map((b) => b.count));
  const lat = () => props.report.totals.latency;
  return (
    <Card title="Latency distribution" class="min-w-[320px] flex-1" testId="loadtest-distribution">
      <div class="flex h-24 items-end gap-px" role="img" aria-label="Latency histogram">
        <For each={buckets()}>
          {(b) => (
            <div
              class="flex-1 rounded-t-sm"
              style={{ height: `${Math.max(1, (b.count / largest()) * 100)}%`, background: "var(--chart-rps)" }}
              title={`${formatLatency(b.from_ms)} – ${formatLatency(b.to_ms)}: ${groupedCount(b.count)} requests`}
            />
          )}
        </For>
      </div>
      <Show when={buckets().length > 0}>
        <div class="flex justify-between font-mono text-xs text-muted">
          <span>{formatLatency(buckets()[0].from_ms)}</span>
          <span>{formatLatency(buckets()[buckets().length - 1].to_ms)}</span>
        </div>
      </Show>
      <table class="w-full text-sm">
        <tbody>
          <For each={percentileRows(props.report.distribution)}>
            {(row) => (
              <tr>
                <td class="py-0.5 text-secondary">{row.label}</td>
                <td class="py-0.5 text-right font-mono">{formatLatency(row.ms)}</td>
              </tr>
            )}
          </For>
        </tbody>
      </table>
      <p class="font-mono text-xs text-secondary">{`min ${formatLatency(lat().min_ms)} · mean ${formatLatency(lat().mean_ms)} · stdev ${formatLatency(lat().stdev_ms)}`}</p>
    </Card>
  );
}

function ThresholdsTable(props: { report: LoadTestReport }) {
  return (
    <Card title="Thresholds" testId="loadtest-thresholds">
      <table class="w-full text-sm">
        <tbody>
          <For each={props.report.thresholds}>
            {(t) => (
              <tr data-testid="loadtest-threshold-row">
                <td class="py-1 font-medium">{t.name}</td>
                <td class="py-1 font-mono text-secondary">{`limit ${t.limit}`}</td>
                <td class="py-1 font-mono">{`actual ${t.actual.toFixed(2)}`}</td>
                <td class="py-1 text-right">
                  <span class={`pill ${t.passed ? "pill-lime" : "pill-rose"}`}>{t.passed ? "PASS" : "FAIL"}</span>
                </td>
              </tr>
            )}
          </For>
        </tbody>
      </table>
    </Card>
  );
}

function RequestsTable(props: { report: LoadTestReport }) {
  const red = (n: number) => (n > 0 ? "var(--text-error)" : undefined);
  return (
    <Card title="Requests" testId="loadtest-requests">
      <div class="overflow-x-auto">
        <table class="w-full min-w-[640px] text-sm">
          <thead class="text-left text-xs text-secondary">
            <tr>
              <For each={["Request", "Count", "Failed", "Errors", "p50", "p95", "p99", "Max"]}>{(h) => <th class="py-1 pr-3 font-medium">{h}</th>}</For>
            </tr>
          </thead>
          <tbody>
            <For each={props.report.per_request}>
              {(r) => (
                <tr class="border-t border-subtle" data-testid="loadtest-request-row">
                  <td class="py-1 pr-3 font-mono font-semibold" title={r.url}>{`${r.method} ${r.name}`}</td>
                  <td class="py-1 pr-3 font-mono">{groupedCount(r.requests)}</td>
                  <td class="py-1 pr-3 font-mono" style={{ color: red(r.failed) }}>{groupedCount(r.failed)}</td>
                  <td class="py-1 pr-3 font-mono" style={{ color: red(r.errors) }}>{groupedCount(r.errors)}</td>
                  <td class="py-1 pr-3 font-mono">{formatLatency(r.p50_ms)}</td>
                  <td class="py-1 pr-3 font-mono">{formatLatency(r.p95_ms)}</td>
                  <td class="py-1 pr-3 font-mono">{formatLatency(r.p99_ms)}</td>
                  <td class="py-1 pr-3 font-mono">{formatLatency(r.max_ms)}</td>
                </tr>
              )}
            </For>
          </tbody>
        </table>
      </div>
    </Card>
  );
}

function Samples(props: { report: LoadTestReport }) {
  return (
    <Card title="Sampled responses (first success, first 10 failures)" testId="loadtest-samples">
      <For each={props.report.samples}>
        {(s) => (
          <Collapsible.Root class="rounded-control border border-subtle" data-testid="loadtest-sample">
            <Collapsible.Trigger class="flex w-full flex-wrap items-center gap-2 px-2 py-1.5 text-left text-sm">
              <span class={`pill ${s.ok ? "pill-lime" : "pill-rose"}`}>{s.status_code > 0 ? String(s.status_code) : "ERROR"}</span>
              <span class="font-mono">{s.request}</span>
              <span class="text-xs text-secondary">{`at ${(s.t_ms / 1000).toFixed(2)} s · ${formatLatency(s.duration_ms)}`}</span>
              <Show when={s.error}>
                <span class="text-xs text-error">{s.error}</span>
              </Show>
            </Collapsible.Trigger>
            <Collapsible.Content class="border-t border-subtle p-2">
              <Show when={s.body} fallback={<p class="text-sm text-secondary">No body.</p>}>
                <pre class="max-h-[180px] overflow-auto whitespace-pre-wrap break-all font-mono text-xs" data-testid="loadtest-sample-body">
                  {s.body}
                </pre>
              </Show>
            </Collapsible.Content>
          </Collapsible.Root>
        )}
      </For>
    </Card>
  );
}

export function LoadTestArea() {
  const report = () => loadTestState.report;
  // The report's timeline as columns, made when the charts first read it.
  let kept: { timeline: LoadTestPoint[] | undefined; columns: PointColumns } | null = null;
  const reportPoints = () => {
    const timeline = report()?.timeline;
    if (!kept || kept.timeline !== timeline) kept = { timeline, columns: PointColumns.of(timeline ?? []) };
    return kept.columns;
  };
  const chartPoints = () => {
    const live = loadTestPoints();
    return live.length > 0 ? live : reportPoints();
  };
  const chartVersion = () => loadTestPointsVersion() + (report() ? 1_000_000 : 0);
  const totals = () => loadTestState.live?.totals ?? report()?.totals ?? null;
  const plannedMs = () => loadTestState.live?.plannedMs ?? report()?.totals.elapsed_ms ?? 0;
  const warnings = () => report()?.warnings ?? loadTestState.live?.warnings ?? [];
  const liveMode = createMemo(() => {
    loadTestPointsVersion();
    return loadTestState.running || (!!loadTestState.live && loadTestPoints().length > 0 && !report());
  });
  return (
    <div class="flex flex-col gap-3" data-testid="loadtest-area">
      <StatusCard totals={totals()} plannedMs={plannedMs()} />
      <Show when={warnings().length > 0}>
        <div class="rounded-control border-l-4 border-[#f59e0b] bg-panel px-3 py-2 text-sm" data-testid="loadtest-warnings">
          <For each={warnings()}>{(w) => <p>{`• ${w}`}</p>}</For>
        </div>
      </Show>
      <Scorecard totals={totals()} liveMode={liveMode()} />
      <div class="flex flex-wrap gap-3">
        <LineChart
          title="Throughput & virtual users"
          series={THROUGHPUT}
          points={chartPoints}
          version={chartVersion}
          leftFormat={rateLabel}
          rightFormat={vusLabel}
          plannedMs={() => (loadTestState.running ? plannedMs() : 0)}
          testId="loadtest-chart-throughput"
        />
        <LineChart
          title="Latency percentiles (per 250 ms)"
          series={LATENCY}
          points={chartPoints}
          version={chartVersion}
          leftFormat={latencyLabel}
          plannedMs={() => (loadTestState.running ? plannedMs() : 0)}
          testId="loadtest-chart-latency"
        />
      </div>
      <div class="flex flex-wrap gap-3">
        <StatusBox totals={totals()} />
        <Show when={report()}>{(r) => <DistributionBox report={r()} />}</Show>
      </div>
      <Show when={report()}>
        {(r) => (
          <>
            <Show when={r().thresholds.length > 0}>
              <ThresholdsTable report={r()} />
            </Show>
            <RequestsTable report={r()} />
            <Show when={r().samples.length > 0}>
              <Samples report={r()} />
            </Show>
          </>
        )}
      </Show>
    </div>
  );
}
