// The standard reason phrases of the status codes the local-server views offer.

const REASONS: Record<number, string> = {
  200: "OK",
  201: "Created",
  202: "Accepted",
  204: "No Content",
  301: "Moved Permanently",
  302: "Found",
  304: "Not Modified",
  400: "Bad Request",
  401: "Unauthorized",
  403: "Forbidden",
  404: "Not Found",
  405: "Method Not Allowed",
  408: "Request Timeout",
  409: "Conflict",
  410: "Gone",
  415: "Unsupported Media Type",
  422: "Unprocessable Entity",
  429: "Too Many Requests",
  500: "Internal Server Error",
  501: "Not Implemented",
  502: "Bad Gateway",
  503: "Service Unavailable",
  504: "Gateway Timeout",
};

/** The phrase of a code in the table, else an empty text (the code shows alone). */
export function reasonPhrase(code: number): string {
  return REASONS[code] ?? "";
}

/** "404 Not Found", or "299" for a code outside the table. */
export function statusWithReason(code: number): string {
  const reason = reasonPhrase(code);
  return reason ? `${code} ${reason}` : String(code);
}
