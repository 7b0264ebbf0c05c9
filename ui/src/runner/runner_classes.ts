// Class lists the runner's screens share.

export const LINK_BUTTON = "text-accent hover:underline disabled:cursor-not-allowed disabled:opacity-40 disabled:no-underline";
export const CARD = "rounded-xl border border-subtle bg-panel";
export const STATUS_DOT_COLOURS = {
  running: "var(--accent-primary)",
  warning: "#f59e0b",
  failed: "#ef4444",
  passed: "#22c55e",
} as const;
