  // The smallest `pm`: the request and variables as plain data, and `pm.test`.
  function scope(name) {
    return {
      get: (key) => state.vars[name][key],
      set: (key, value) => {
        state.vars[name][key] = typeof value === "string" ? value : JSON.stringify(value);
      },
      unset: (key) => {
        delete state.vars[name][key];
      },
    };
  }

  global.pm = {
    request: state.request,
    response: input.response === null ? null : Object.assign({ text: () => responseBody }, input.response),
    environment: scope("environment"),
    globals: scope("globals"),
    collectionVariables: scope("collection"),
    variables: scope("local"),
    sendRequest: (request, callback) => pmSendRequest(request, callback),
    test(name, body) {
      const entry = { name: String(name), status: "passed", error: null };
      state.tests.push(entry);
      try {
        const result = body();
        if (result && typeof result.then === "function") {
          entry.status = "pending";
          result.then(
            () => {
              entry.status = "passed";
            },
            (error) => {
              entry.status = "failed";
              entry.error = errorMessage(error);
            },
          );
        }
      } catch (error) {
        entry.status = "failed";
        entry.error = errorMessage(error);
      }
    },
  };
