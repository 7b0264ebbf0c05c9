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
    consoleDropped: 0,
    tests: [],
    error: null,
    main_done: false,
    skip_request: false,
    next_request_set: false,
    next_request: null,
  };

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
    if (state.error === null) state.error = errorInfo(error);
  }

  global.__corvanite_run = function (main) {
    let settled;
    try {
      settled = main();
    } catch (error) {
      recordError(error);
      return;
    }
    Promise.resolve(settled).then(
      () => {
        state.main_done = true;
      },
      (error) => recordError(error),
    );
  };

  global.__corvanite_collect = function () {
    const tests = state.tests.map((t) =>
      t.status === "pending"
        ? { name: t.name, status: "failed", error: "The test did not finish before the script ended." }
        : { name: t.name, status: t.status, error: t.error === undefined ? null : t.error },
    );
    return JSON.stringify({
      request: state.request,
      vars: state.vars,
      console: collectedConsole(),
      tests: tests,
      error: state.error,
      main_done: state.main_done,
      skip_request: state.skip_request,
      next_request_set: state.next_request_set,
      next_request: state.next_request,
    });
  };
