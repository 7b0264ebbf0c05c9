// A request's method as a short coloured tag in the runner's lists.

const METHOD_TONES: Record<string, string> = {
  GET: "#16a34a",
  POST: "#d97706",
  PUT: "#2563eb",
  PATCH: "#7c3aed",
  DELETE: "#dc2626",
};

export function MethodTag(props: { method: string }) {
  return (
    <span class="w-12 shrink-0 font-mono text-xs font-semibold" style={{ color: METHOD_TONES[props.method.toUpperCase()] ?? "var(--text-secondary)" }}>
      {props.method.toUpperCase()}
    </span>
  );
}
