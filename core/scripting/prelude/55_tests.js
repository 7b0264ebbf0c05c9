  // `pm.test`, and the assertion library (`expect` chains, `assert` and the `chai` module
  // object) built the first time a script reaches it: its code is a script of its own
  // (assertions/), which the host instantiates in a run only then.
  const assertions = lazyValue(() => native.assertions()(deepEqual, errorInfo, getPath, hasOwn, inspect, typeName));

  // Registers and runs one test. A body with a parameter finishes when it calls `done`; a
  // body that returns a promise finishes when the promise settles; the first end wins.
  function runTest(name, body) {
    const record = { name: String(name), status: "passed", error: null };
    state.tests.push(record);
    if (typeof body !== "function") {
      record.status = "skipped";
      return global.pm;
    }
    let complete = false;
    const finish = (failed, reason) => {
      if (complete) return;
      complete = true;
      record.status = failed ? "failed" : "passed";
      record.error = failed ? errorInfo(reason).message : null;
    };
    try {
      if (body.length > 0) {
        record.status = "pending";
        const result = body((reason) => finish(Boolean(reason), reason));
        if (isPromiseLike(result)) result.then(undefined, (reason) => finish(true, reason));
      } else {
        const result = body();
        if (isPromiseLike(result)) {
          record.status = "pending";
          result.then(
            () => finish(false),
            (reason) => finish(true, reason),
          );
        } else {
          complete = true;
        }
      }
    } catch (error) {
      finish(true, error);
    }
    return global.pm;
  }

  runTest.skip = function (name) {
    state.tests.push({ name: String(name), status: "skipped", error: null });
    return global.pm;
  };

  function isPromiseLike(value) {
    return value !== null && (typeof value === "object" || typeof value === "function") && typeof value.then === "function";
  }

