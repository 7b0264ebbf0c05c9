// A canvas line chart over time for the load-test figures, drawn with uPlot. Points are
// read from columns that only grow (or are replaced); the version says when they changed.
// Redraws are coalesced to one per animation frame. The tooltip reads the whole series from
// those columns; the chart draws at most two points per pixel of it (chart_decimate.ts).
// It is drawn on two canvases, one over the other: below, the axes, the grid and the settled
// part of the lines, redrawn only when that part grows by a step or a scale changes; above,
// the lines' end and the hover line, redrawn on every tick. A tick after hours of points
// thus redraws a few pixels of lines, as one after seconds does. A short series, drawn as
// it is, is drawn whole below on every change.

import { createEffect, createSignal, For, on, onCleanup, onMount, Show } from "solid-js";
import "./locale_guard";
import uPlot from "uplot";
import "uplot/dist/uPlot.min.css";
import type { PointColumns } from "../point_columns";
import { DecimatedColumns, type FullColumns } from "./chart_decimate";
import { nearestIndex, niceMax, timeSpanMs, timeStepS, timeTicks, tooltipLeft, tooltipTime } from "./chart_rules";

export type PointKey = "rps" | "error_rps" | "active_vus" | "p50_ms" | "p95_ms" | "p99_ms";

export interface ChartSeries {
  key: PointKey;
  label: string;
  colour: string;
  right?: boolean;
  dashed?: boolean;
}

interface TooltipRow {
  label: string;
  colour: string;
  value: string;
}

const LABEL_FONT = "11px system-ui, -apple-system, 'Segoe UI', sans-serif";
const MARGIN = { left: 56, rightAxis: 52, right: 12, top: 10, bottom: 24 };
/** Buckets the settled part of a long line grows by at a time. */
const SETTLE_STEP_BUCKETS = 16;

function cssColour(name: string): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return value || "#888";
}

/** The chart's series as read from the kept points, with each one's largest value so far. */
class ChartColumns implements FullColumns {
  readonly maxima: number[];
  readonly time: (i: number) => number;
  private readonly reads: ((i: number) => number)[];
  private scanned = 0;
  constructor(readonly points: PointColumns, keys: readonly PointKey[]) {
    this.time = points.column("t_ms");
    this.reads = keys.map((key) => points.column(key));
    this.maxima = keys.map(() => 0);
  }
  get length(): number {
    return this.points.length;
  }
  get seriesCount(): number {
    return this.reads.length;
  }
  value(series: number, i: number): number {
    return this.reads[series](i);
  }
  /** Takes the points that arrived since the last call into the maxima. */
  grow(): void {
    const n = this.points.length;
    for (let i = this.scanned; i < n; i++) {
      this.reads.forEach((read, s) => {
        const v = read(i);
        if (v > this.maxima[s]) this.maxima[s] = v;
      });
    }
    this.scanned = n;
  }
  lastTime(): number | undefined {
    return this.length > 0 ? this.time(this.length - 1) : undefined;
  }
}

export function LineChart(props: {
  title: string;
  series: ChartSeries[];
  points: () => PointColumns;
  version: () => number;
  leftFormat: (v: number) => string;
  rightFormat?: (v: number) => string;
  plannedMs?: () => number;
  height?: number;
  testId?: string;
}) {
  const height = props.height ?? 220;
  const hasRight = props.series.some((s) => s.right);
  const [hidden, setHidden] = createSignal<ReadonlySet<PointKey>>(new Set());
  const [timeStep, setTimeStep] = createSignal(0);
  const [tooltip, setTooltip] = createSignal<{ left: number; time: string; rows: TooltipRow[] } | null>(null);
  const keys = props.series.map((s) => s.key);
  let columns = new ChartColumns(props.points(), keys);
  const drawn = new DecimatedColumns();
  /** The series' colours, read from the theme again only when it changes: reading them
   *  makes the browser work out the page's pending style inside the frame. */
  const colours = new Map<string, string>();
  let coloursVersion = -1;
  const colour = (name: string) => {
    if (coloursVersion !== themeVersion) {
      colours.clear();
      coloursVersion = themeVersion;
    }
    let value = colours.get(name);
    if (value === undefined) {
      value = cssColour(name);
      colours.set(name, value);
    }
    return value;
  };
  let host!: HTMLDivElement;
  /** The axes, the grid and the settled part of the lines. */
  let chart: uPlot | undefined;
  /** Over it, without axes: the rest of the lines and the hover line. */
  let tail: uPlot | undefined;
  let baseKey = "";
  let themeVersion = 0;
  let frame = 0;
  let hoverX: number | null = null;
  let hoverIndex = -1;
  let width = 0;
  let dataChanged = true;

  const visibleMax = (right: boolean) => {
    let max = 0;
    props.series.forEach((s, i) => {
      if (!!s.right === right && !hidden().has(s.key)) max = Math.max(max, columns.maxima[i]);
    });
    return max;
  };
  const span = () => timeSpanMs(props.plannedMs?.(), columns.lastTime());

  /** Follows the kept points: the same columns grown, or new ones. */
  function takePoints(): void {
    const points = props.points();
    if (points !== columns.points) columns = new ChartColumns(points, keys);
    columns.grow();
  }
  const quarterSplits = (max: number) => [0, max / 4, max / 2, (max * 3) / 4, max];

  /** The drawn columns from `from` to `to` (the arrays themselves when that is all). */
  function drawnSlice(from: number, to: number): uPlot.AlignedData {
    if (from === 0 && to === drawn.times.length) return [drawn.times, ...drawn.values] as uPlot.AlignedData;
    return [drawn.times.slice(from, to), ...drawn.values.map((v) => v.slice(from, to))] as uPlot.AlignedData;
  }

  /** The drawn points the lower canvas holds. */
  const settledPoints = () => (drawn.bucketed ? drawn.settledLength(SETTLE_STEP_BUCKETS) : drawn.times.length);

  function showSeries(u: uPlot, shown: ReadonlySet<PointKey>): void {
    props.series.forEach((s, i) => {
      const show = !shown.has(s.key);
      if (u.series[i + 1].show !== show) u.setSeries(i + 1, { show });
    });
  }

  function draw(): void {
    frame = 0;
    if (!chart || !tail) return;
    if (dataChanged) {
      dataChanged = false;
      takePoints();
      setTimeStep(timeStepS(span()));
      drawn.update(columns, span(), width);
    }
    updateTooltip();
    const shown = hidden();
    const settled = settledPoints();
    const key = [settled, span(), niceMax(visibleMax(false)), niceMax(visibleMax(true)), [...shown].join(), width, themeVersion].join("|");
    if (key !== baseKey) {
      baseKey = key;
      chart.batch(() => {
        showSeries(chart!, shown);
        chart!.setData(drawnSlice(0, settled), true);
      });
    }
    // The end joins the settled part at its last point.
    tail.batch(() => {
      showSeries(tail!, shown);
      tail!.setData(drawnSlice(Math.max(0, settled - 1), drawn.times.length), true);
    });
  }

  function schedule(withData = false): void {
    if (withData) dataChanged = true;
    if (frame === 0) frame = requestAnimationFrame(draw);
  }

  function updateTooltip(): void {
    if (!chart || hoverX === null || columns.length === 0) {
      hoverIndex = -1;
      setTooltip(null);
      return;
    }
    const t = chart.posToVal(hoverX, "x");
    hoverIndex = nearestIndex(columns.length, columns.time, t);
    const rows = props.series
      .map((s, i) => ({ s, i }))
      .filter(({ s }) => !hidden().has(s.key))
      .map(({ s, i }) => ({
        label: s.label,
        colour: colour(s.colour),
        value: (s.right && props.rightFormat ? props.rightFormat : props.leftFormat)(columns.value(i, hoverIndex)),
      }));
    const pointerInCanvas = hoverX + chart.bbox.left / uPlot.pxRatio;
    setTooltip({ left: tooltipLeft(pointerInCanvas, width), time: tooltipTime(columns.time(hoverIndex)), rows });
  }

  function drawHoverLine(u: uPlot): void {
    if (hoverIndex < 0 || hoverIndex >= columns.length) return;
    const x = Math.round(u.valToPos(columns.time(hoverIndex), "x", true));
    const ctx = u.ctx;
    ctx.save();
    ctx.strokeStyle = colour("--text-secondary");
    ctx.lineWidth = uPlot.pxRatio;
    ctx.beginPath();
    ctx.moveTo(x, u.bbox.top);
    ctx.lineTo(x, u.bbox.top + u.bbox.height);
    ctx.stroke();
    ctx.restore();
  }

  onMount(() => {
    width = Math.max(1, Math.floor(host.clientWidth));
    const textColour = () => colour("--text-secondary");
    const gridColour = () => colour("--border-subtle");
    const yAxis = (scale: string, side: 1 | 3, format: (v: number) => string): uPlot.Axis => ({
      scale,
      side,
      size: side === 3 ? MARGIN.left : MARGIN.rightAxis,
      gap: 4,
      font: LABEL_FONT,
      stroke: textColour,
      ticks: { show: false },
      grid: side === 3 ? { stroke: gridColour, width: 1 } : { show: false },
      splits: () => quarterSplits(niceMax(visibleMax(side === 1))),
      values: (_u, splits) => (side === 1 && visibleMax(true) <= 0 ? splits.map(() => "") : splits.map((v) => format(v))),
    });
    const options: uPlot.Options = {
      width,
      height,
      padding: [MARGIN.top, hasRight ? 0 : MARGIN.right, 0, 0],
      legend: { show: false },
      cursor: { show: false, x: false, y: false, points: { show: false }, drag: { x: false, y: false } },
      select: { show: false, left: 0, top: 0, width: 0, height: 0 },
      scales: {
        x: { time: false, range: () => [0, span()] },
        y: { range: () => [0, niceMax(visibleMax(false))] },
        ...(hasRight ? { vu: { range: (): uPlot.Range.MinMax => [0, niceMax(visibleMax(true))] } } : {}),
      },
      axes: [
        {
          scale: "x",
          size: MARGIN.bottom,
          gap: 2,
          font: LABEL_FONT,
          stroke: textColour,
          ticks: { show: false },
          grid: { show: false },
          splits: () => timeTicks(span()),
          values: (_u, splits) => splits.map((v) => `${Math.round(v / 1000)}s`),
        },
        yAxis("y", 3, props.leftFormat),
        ...(hasRight && props.rightFormat ? [yAxis("vu", 1, props.rightFormat)] : []),
      ],
      series: [
        {},
        ...props.series.map((s) => ({
          label: s.label,
          scale: s.right ? "vu" : "y",
          stroke: () => colour(s.colour),
          width: 1.75,
          join: "round" as CanvasLineJoin,
          dash: s.dashed ? [4, 3] : undefined,
          points: { show: false },
          spanGaps: true,
        })),
      ],
      hooks: { draw: [drawHoverLine] },
    };
    takePoints();
    drawn.update(columns, span(), width);
    const settled = settledPoints();
    chart = new uPlot({ ...options, hooks: {} }, drawnSlice(0, settled), host);
    // The same plot box without axes: the padding stands where the axes are below.
    const tailOptions: uPlot.Options = {
      ...options,
      padding: [MARGIN.top, hasRight ? MARGIN.rightAxis : MARGIN.right, MARGIN.bottom, MARGIN.left],
      axes: options.axes!.map((a) => ({ scale: a.scale, show: false })),
    };
    tail = new uPlot(tailOptions, drawnSlice(Math.max(0, settled - 1), drawn.times.length), host);
    Object.assign(tail.root.style, { position: "absolute", left: "0", top: "0", pointerEvents: "none" });
    const over = chart.over;
    const move = (e: PointerEvent) => {
      hoverX = e.offsetX;
      schedule();
    };
    const leave = () => {
      hoverX = null;
      schedule();
    };
    over.addEventListener("pointermove", move);
    over.addEventListener("pointerleave", leave);

    const resize = new ResizeObserver(() => {
      const next = Math.max(1, Math.floor(host.clientWidth));
      if (next === width || !chart) return;
      width = next;
      chart.setSize({ width, height });
      tail?.setSize({ width, height });
      schedule(true);
    });
    resize.observe(host);
    const theme = new MutationObserver(() => {
      themeVersion++;
      schedule();
    });
    theme.observe(document.documentElement, { attributes: true, attributeFilter: ["data-theme", "class"] });

    onCleanup(() => {
      cancelAnimationFrame(frame);
      resize.disconnect();
      theme.disconnect();
      over.removeEventListener("pointermove", move);
      over.removeEventListener("pointerleave", leave);
      chart?.destroy();
      tail?.destroy();
      chart = undefined;
      tail = undefined;
    });
  });

  createEffect(on([props.version, hidden, () => props.plannedMs?.()], () => schedule(true), { defer: true }));

  const toggle = (key: PointKey) =>
    setHidden((set) => {
      const next = new Set(set);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });

  return (
    <section class="flex min-w-[420px] flex-1 flex-col gap-2 rounded-panel border border-subtle bg-panel p-3" data-testid={props.testId ?? "loadtest-chart"} data-title={props.title} data-time-step={timeStep()}>
      <div class="flex flex-wrap items-center gap-3">
        <h3 class="min-w-0 flex-1 truncate text-sm font-semibold">{props.title}</h3>
        <For each={props.series}>
          {(s) => (
            <button
              type="button"
              class="flex items-center gap-1.5 text-xs"
              classList={{ "opacity-40 line-through": hidden().has(s.key) }}
              title="Show / hide"
              data-series={s.key}
              aria-pressed={!hidden().has(s.key)}
              onClick={() => toggle(s.key)}
            >
              <span class="inline-block w-3.5" style={{ "border-top": `${s.dashed ? 1 : 2}px ${s.dashed ? "dashed" : "solid"} var(${s.colour}, #888)` }} />
              {s.label}
            </button>
          )}
        </For>
      </div>
      <div class="relative w-full" style={{ height: `${height}px` }}>
        <div ref={host} class="relative w-full" data-testid="loadtest-chart-canvas" />
        <Show when={tooltip()}>
          {(tip) => (
            <div
              class="pointer-events-none absolute top-2 z-10 min-w-36 rounded-control border border-strong bg-elevated px-2 py-1.5 text-xs shadow-popover"
              style={{ left: `${tip().left}px` }}
              data-testid="loadtest-chart-tooltip"
            >
              <div class="mb-1 font-mono font-semibold">{tip().time}</div>
              <For each={tip().rows}>
                {(row) => (
                  <div class="flex items-center gap-1.5" data-testid="loadtest-chart-tooltip-row">
                    <span class="h-2 w-2 rounded-full" style={{ background: row.colour }} />
                    <span class="flex-1 text-secondary">{row.label}</span>
                    <span class="font-mono">{row.value}</span>
                  </div>
                )}
              </For>
            </div>
          )}
        </Show>
      </div>
    </section>
  );
}
