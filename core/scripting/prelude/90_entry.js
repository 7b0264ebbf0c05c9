  // The two entry points of the host: one starts the user's code, the other hands the
  // run state back as the collect document.

  global.__corvanite_run = function (main) {
    let settled;
    try {
      settled = main();
    } catch (error) {
      state.error = errorInfo(error);
      return;
    }
    Promise.resolve(settled).then(
      () => {
        state.main_done = true;
      },
      (error) => {
        if (state.error === null) state.error = errorInfo(error);
      },
    );
  };

  const unfinishedTest = "The test did not finish: its promise or done() callback never completed.";

  function collectedTests() {
    const results = state.tests.map((test) =>
      test.status === "pending"
        ? { name: test.name, status: "failed", error: unfinishedTest }
        : { name: test.name, status: test.status, error: test.error === undefined ? null : test.error },
    );
    // The object's own key order: array indexes ascending, then names as first assigned.
    for (const name of Object.keys(olderTests)) {
      results.push(
        olderTests[name]
          ? { name: name, status: "passed", error: null }
          : { name: name, status: "failed", error: "tests[\"" + name + "\"] was false" },
      );
    }
    return results;
  }

  function collectedRows(rows) {
    if (!Array.isArray(rows)) return [];
    return rows.map((row) => ({
      key: String(row.key),
      value: row.value === undefined || row.value === null ? "" : String(row.value),
      disabled: Boolean(row.disabled),
    }));
  }

  function collectedRequest(request) {
    return {
      method: String(request.method),
      url: String(request.url),
      headers: collectedRows(request.headers),
      body_mode: String(request.body_mode),
      body: request.body === undefined || request.body === null ? "" : String(request.body),
      urlencoded: collectedRows(request.urlencoded),
      formdata: collectedRows(request.formdata),
    };
  }

  global.__corvanite_collect = function () {
    return JSON.stringify({
      request: collectedRequest(state.request),
      vars: state.vars,
      console: collectedConsole(),
      tests: collectedTests(),
      error: state.error,
      main_done: state.main_done,
      skip_request: state.skip_request,
      next_request_set: state.next_request_set,
      next_request: state.next_request,
      environment_read: Array.from(environmentRead),
    });
  };
