// Names of WebSocket close codes, shown wherever a close code is.

const NAMED: Record<number, string> = {
  1000: "Normal Closure",
  1001: "Going Away",
  1002: "Protocol Error",
  1003: "Unsupported Data",
  1005: "No Status",
  1006: "Abnormal Closure",
  1007: "Invalid Payload",
  1008: "Policy Violation",
  1009: "Message Too Big",
  1010: "Mandatory Extension",
  1011: "Internal Error",
  1012: "Service Restart",
  1013: "Try Again Later",
};

export function closeCodeName(code: number | null | undefined): string {
  if (code === null || code === undefined) return "";
  const named = NAMED[code];
  if (named) return named;
  if (code >= 4000) return "Application";
  if (code >= 3000 && code <= 3999) return "Registered";
  return "Unknown";
}
