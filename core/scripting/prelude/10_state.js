  // The host's globals are read once and removed, so that user code cannot reach them.
  const native = global.__native;
  const input = JSON.parse(global.__input_json);
  const responseBody = global.__response_body;
  delete global.__native;
  delete global.__input_json;
  delete global.__response_body;

  const fileName = input.phase === "test" ? "tests.js" : "pre-request.js";

  // What the collect document reports.
  const state = {
    request: input.request,
    vars: input.vars,
    console: [],
    tests: [],
    error: null,
    main_done: false,
    skip_request: false,
    next_request_set: false,
    next_request: null,
  };

  // The line of the user's code in an error's stack, when it names one.
  function errorLine(error) {
    const stack = error && typeof error.stack === "string" ? error.stack : "";
    const at = stack.indexOf(fileName + ":");
    if (at < 0) return null;
    const digits = /^\d+/.exec(stack.slice(at + fileName.length + 1));
    return digits ? Number(digits[0]) : null;
  }

  function errorMessage(error) {
    if (error instanceof Error) {
      const name = typeof error.name === "string" ? error.name : "Error";
      const message = typeof error.message === "string" ? error.message : "";
      return name + ": " + message;
    }
    try {
      return String(error);
    } catch (_) {
      return "Error";
    }
  }

  function recordError(error) {
    if (state.error === null) state.error = { message: errorMessage(error), line: errorLine(error) };
  }
