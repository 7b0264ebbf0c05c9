  // The host's globals are read once and removed, so that user code cannot reach them.
  const native = global.__native;
  const input = JSON.parse(global.__input_json);
  delete global.__native;
  delete global.__input_json;
  // The response body's text, taken from the host only when a script first reads it.
  const responseBody = lazyValue(() => native.responseBody());

  const fileName = input.phase === "test" ? "tests.js" : "pre-request.js";

  // What the collect document reports.
  const state = {
    request: input.request,
    vars: input.vars,
    console: [],
    consoleDropped: 0,
    tests: [],
    error: null,
    main_done: false,
    skip_request: false,
    next_request_set: false,
    next_request: null,
  };
