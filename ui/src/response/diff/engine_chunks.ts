// The engine's changed ranges as merge-view chunks: neighbouring changes whose lines
// touch share a chunk, and each chunk spans whole lines, as the merge view expects.

import { Change, Chunk } from "@codemirror/merge";
import type { Text } from "@codemirror/state";
import type { Chunk as Quad } from "./diff_texts";

function lineStart(fromA: number, fromB: number, a: Text, b: Text): [number, number] {
  const lineA = a.lineAt(fromA);
  const lineB = b.lineAt(fromB);
  // A change that begins at the end of a line on both sides begins on the next line.
  return lineA.to === fromA && lineB.to === fromB && fromA < a.length && fromB < b.length
    ? [fromA + 1, fromB + 1]
    : [lineA.from, lineB.from];
}

function lineEnd(toA: number, toB: number, a: Text, b: Text): [number, number] {
  const lineA = a.lineAt(toA);
  const lineB = b.lineAt(toB);
  return lineA.from === toA && lineB.from === toB ? [toA, toB] : [lineA.to + 1, lineB.to + 1];
}

export function engineChunks(quads: readonly Quad[], a: Text, b: Text): Chunk[] {
  const chunks: Chunk[] = [];
  for (let i = 0; i < quads.length; i += 1) {
    const [fromA, fromB] = lineStart(quads[i][0], quads[i][2], a, b);
    let [toA, toB] = lineEnd(quads[i][1], quads[i][3], a, b);
    const members = [quads[i]];
    while (i + 1 < quads.length) {
      const next = quads[i + 1];
      const [nextA, nextB] = lineStart(next[0], next[2], a, b);
      if (nextA > toA + 1 && nextB > toB + 1) break;
      members.push(next);
      [toA, toB] = lineEnd(next[1], next[3], a, b);
      i += 1;
    }
    const changes = members.map((q) => new Change(q[0] - fromA, q[1] - fromA, q[2] - fromB, q[3] - fromB));
    chunks.push(new Chunk(changes, fromA, Math.max(fromA, toA), fromB, Math.max(fromB, toB)));
  }
  return chunks;
}
