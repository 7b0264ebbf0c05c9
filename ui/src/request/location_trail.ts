// How the request header's location trail fits its room: the collection's name and each
// folder's, each followed by a "/". Whole while they fit; then the middle folders fold
// into one "…" (the outermost first, the collection and the innermost folder kept); only
// then are names cut, each with an ellipsis. A name longer than a reasonable length is
// shown at that length and cut, wherever it stands. The whole path is the tooltip.

export type TrailPart = { kind: "name"; text: string } | { kind: "fold"; hidden: string[] };

export interface TrailLayout {
  parts: TrailPart[];
  /** Whether the names must be cut to fit (their whole widths still exceed the room). */
  cut: boolean;
}

export interface TrailMetrics {
  /** The width of a name as shown (at most the reasonable length), in px. */
  nameWidth: (name: string) => number;
  /** What each part adds beside its name: the gap, the "/" and the next gap, in px. */
  separatorWidth: number;
  /** The width of the "…" of folded folders, in px. */
  foldWidth: number;
  /** The folder icon and its gap, in px. */
  leadWidth: number;
}

function widthOf(parts: TrailPart[], m: TrailMetrics): number {
  let total = m.leadWidth;
  for (const part of parts) total += (part.kind === "name" ? m.nameWidth(part.text) : m.foldWidth) + m.separatorWidth;
  return total;
}

/** The trail of `names` (the collection's first) in `room` px. */
export function layoutTrail(names: readonly string[], room: number, m: TrailMetrics): TrailLayout {
  const whole: TrailPart[] = names.map((text) => ({ kind: "name", text }));
  if (widthOf(whole, m) <= room) return { parts: whole, cut: false };
  // The folders between the collection and the innermost one fold, the outermost first.
  let best = whole;
  for (let folded = 1; folded <= names.length - 2; folded++) {
    const parts: TrailPart[] = [
      { kind: "name", text: names[0] },
      { kind: "fold", hidden: names.slice(1, 1 + folded) },
      ...names.slice(1 + folded).map((text): TrailPart => ({ kind: "name", text })),
    ];
    best = parts;
    if (widthOf(parts, m) <= room) return { parts, cut: false };
  }
  return { parts: best, cut: true };
}
