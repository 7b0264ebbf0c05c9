  // The response object of `pm.response` and of each `pm.sendRequest` answer, built from
  // a response summary and the body text that the host handed over (or a lazyValue that
  // gives it).
  function makeResponseObject(summary, bodyText) {
    const text = typeof bodyText === "function" ? bodyText : () => (typeof bodyText === "string" ? bodyText : "");
    const headerRows = (summary.headers || []).map((row) => ({
      key: String(row.key),
      value: row.value === undefined || row.value === null ? "" : String(row.value),
      disabled: Boolean(row.disabled),
    }));
    const cookieRows = (summary.cookies || []).map((cookie) => ({
      key: String(cookie.name),
      value: String(cookie.value),
      disabled: false,
    }));
    const headers = new PropertyList(headerRows, true, null);
    const cookies = new PropertyList(cookieRows, false, null);
    const size = summary.size_bytes || 0;
    let parsed;
    let isParsed = false;
    const response = {
      code: summary.code,
      status: summary.status,
      responseTime: summary.response_time_ms || 0,
      responseSize: size,
      bodyTruncated: Boolean(summary.body_truncated),
      headers: headers,
      cookies: cookies,
      text: () => text(),
      json() {
        if (isParsed) return parsed;
        try {
          parsed = JSON.parse(text());
        } catch (error) {
          const start = Array.from(text().slice(0, 120)).slice(0, 60).join("");
          throw new SyntaxError(
            "Response body is not valid JSON (" + error.message + "). It starts with: " + inspect(start),
          );
        }
        isParsed = true;
        return parsed;
      },
      reason: () => summary.status,
      size: () => ({ body: size, header: 0, total: size }),
      toJSON: () => ({
        code: summary.code,
        status: summary.status,
        responseTime: summary.response_time_ms || 0,
        header: headers.all(),
        body: text(),
      }),
    };
    Object.defineProperty(response, "to", { get: () => assertions().expect(response).to, enumerable: false });
    Object.defineProperty(response, "not", { get: () => assertions().expect(response).not, enumerable: false });
    Object.defineProperty(response, "__corvaniteResponse", { value: true, enumerable: false });
    return response;
  }
