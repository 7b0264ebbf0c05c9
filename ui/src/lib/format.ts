// Display formats shared by the status line, the timing views and the strips.

/** Bytes: below 1024 "N B", below 1 MiB "N.NN KB", else "N.NN MB". */
export function formatBytes(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(2)} KB`;
  return `${(bytes / (1024 * 1024)).toFixed(2)} MB`;
}

/** Microseconds: below 1,000 "N µs", below 1,000,000 milliseconds with two decimals, else seconds. */
export function formatDuration(us: number): string {
  if (us < 1000) return `${us} µs`;
  if (us < 1_000_000) return `${(us / 1000).toFixed(2)} ms`;
  return `${(us / 1_000_000).toFixed(2)} s`;
}

/** An age in seconds: "45s", "2 min", "2 h", "2 d". */
export function formatAge(secs: number): string {
  if (secs < 60) return `${Math.round(secs)}s`;
  if (secs < 3600) return `${Math.round(secs / 60)} min`;
  if (secs < 86400) return `${Math.round(secs / 3600)} h`;
  return `${Math.round(secs / 86400)} d`;
}

/** Milliseconds: empty for null; below 1000 "N ms"; below 10 s seconds with two decimals,
 *  from 10 s with one, then " s". */
export function formatMillis(ms: number | null | undefined): string {
  if (ms === null || ms === undefined) return "";
  if (Math.round(ms) < 1000) return `${Math.round(ms)} ms`;
  const two = (ms / 1000).toFixed(2);
  return `${Number(two) < 10 ? two : (ms / 1000).toFixed(1)} s`;
}

/** Milliseconds in the short form: below 1000 "N ms", else seconds with one decimal unless
 *  whole ("1.5 s", "30 s"). */
export function formatShortMillis(ms: number): string {
  const whole = Math.round(ms);
  if (whole < 1000) return `${whole} ms`;
  return `${shortSeconds(whole)} s`;
}

/** Seconds of a millisecond count with one decimal, dropped when whole: "1.5", "30". */
export function shortSeconds(ms: number): string {
  const tenths = Math.round(ms / 100);
  return tenths % 10 === 0 ? String(tenths / 10) : (tenths / 10).toFixed(1);
}
