  // `pm`, the older `postman` object and the older globals, built from the input
  // document. The variable scopes work on the input's maps directly, so that
  // `__corvanite_collect` hands them back as the script left them.

  const vars = state.vars;
  for (const name of ["globals", "environment", "collection", "data", "local"]) {
    if (vars[name] === null || typeof vars[name] !== "object") vars[name] = {};
  }
  const info = Object.assign(
    { request_name: "", request_id: "", iteration: 0, iteration_count: 1 },
    input.info || {},
  );
  const isTestPhase = input.phase === "test";
  const presentName = (name) => (typeof name === "string" && name !== "" ? name : undefined);
  const environmentName = presentName(input.environment_name);
  const collectionName = presentName(input.collection_name);

  // The environment variables whose values the script read: the host masks the secrets
  // among them in what the script wrote into the request.
  const environmentRead = new Set();
  function noteRead(scopeName, name) {
    if (scopeName === "environment" && typeof name === "string") environmentRead.add(name);
  }

  // Variable resolution: the first scope that has the name as its own key gives the value.
  const resolutionOrder = ["local", "data", "collection", "environment", "globals"];
  function resolveVariable(name, reads = true) {
    for (const scopeName of resolutionOrder) {
      if (hasOwn(vars[scopeName], name)) {
        if (reads) noteRead(scopeName, name);
        return { found: true, value: vars[scopeName][name] };
      }
    }
    return { found: false, value: undefined };
  }

  // A scope's object as the older globals expose it: every read of a value is noted.
  function readNotingView(scopeName) {
    const target = vars[scopeName];
    const note = (key) => {
      if (typeof key === "string" && hasOwn(target, key)) noteRead(scopeName, key);
    };
    return new Proxy(target, {
      get(object, key, receiver) {
        note(key);
        return Reflect.get(object, key, receiver);
      },
      getOwnPropertyDescriptor(object, key) {
        note(key);
        return Reflect.getOwnPropertyDescriptor(object, key);
      },
      // A write reads nothing.
      set(object, key, value) {
        return Reflect.set(object, key, value);
      },
    });
  }

  function replaceIn(template) {
    if (typeof template !== "string") return template;
    return template.replace(/\{\{\s*([^{}]+?)\s*\}\}/g, (whole, rawName) => {
      const name = rawName.trim();
      const resolved = resolveVariable(name);
      if (resolved.found && resolved.value !== undefined) return String(resolved.value);
      if (name.startsWith("$")) {
        const generated = native.dynamic(name.slice(1));
        if (generated !== null && generated !== undefined) return String(generated);
      }
      return whole;
    });
  }

  function checkName(interfaceName, name) {
    if (typeof name !== "string" || name.trim() === "") {
      throw new TypeError(
        interfaceName + ": the variable name must be a non-empty string (got " + inspect(name) + ")",
      );
    }
  }

  const noEnvironment =
    "No environment is active. Pick one in the environment switcher before using pm.environment.set().";
  const noCollection =
    "This request is not saved in a collection, so pm.collectionVariables has nowhere to store values. " +
    "Save it to a collection, or use pm.variables / pm.environment.";

  function makeScope(scopeName, interfaceName, label, unavailable, readOnly) {
    const values = vars[scopeName];
    const writable = () => {
      if (unavailable) throw new Error(unavailable);
      if (readOnly) throw new Error(interfaceName + " is read-only");
    };
    return {
      name: label,
      get(name) {
        if (!hasOwn(values, name)) return undefined;
        noteRead(scopeName, name);
        return values[name];
      },
      has: (name) => hasOwn(values, name),
      set(name, value) {
        if (unavailable) throw new Error(unavailable);
        checkName(interfaceName + ".set", name);
        writable();
        values[name] = storedForm(value);
      },
      unset(name) {
        writable();
        delete values[name];
      },
      clear() {
        writable();
        for (const name of Object.keys(values)) delete values[name];
      },
      toObject() {
        for (const name of Object.keys(values)) noteRead(scopeName, name);
        return Object.assign({}, values);
      },
      replaceIn: replaceIn,
    };
  }

  const environmentScope = makeScope(
    "environment",
    "pm.environment",
    environmentName,
    environmentName === undefined ? noEnvironment : null,
    false,
  );
  const globalsScope = makeScope("globals", "pm.globals", "Globals", null, false);
  const collectionScope = makeScope(
    "collection",
    "pm.collectionVariables",
    collectionName,
    collectionName === undefined ? noCollection : null,
    false,
  );
  const iterationDataScope = makeScope("data", "pm.iterationData", "Data", null, true);

  const variablesScope = {
    get: (name) => resolveVariable(name).value,
    has: (name) => resolveVariable(name, false).value !== undefined,
    set(name, value) {
      checkName("pm.variables.set", name);
      vars.local[name] = storedForm(value);
    },
    unset(name) {
      delete vars.local[name];
    },
    toObject() {
      for (const name of Object.keys(vars.environment)) noteRead("environment", name);
      return Object.assign({}, vars.globals, vars.environment, vars.collection, vars.data, vars.local);
    },
    replaceIn: replaceIn,
  };

  function setNextRequest(target) {
    state.next_request_set = true;
    state.next_request = target === null || target === undefined ? null : String(target);
  }

  const execution = {
    skipRequest() {
      if (isTestPhase) throw new Error("pm.execution.skipRequest() only works in a pre-request script");
      state.skip_request = true;
    },
    setNextRequest: setNextRequest,
    location: [info.request_name],
  };

  const visualizer = {
    set() {
      pushConsole("warn", ["pm.visualizer.set() is not supported in Corvanite yet; ignored."]);
    },
    clear() {},
  };

  const response = isTestPhase && input.response ? makeResponseObject(input.response, responseBody) : undefined;
  const cookies = response ? response.cookies : new PropertyList([], false, null);

  const pm = {
    info: {
      eventName: isTestPhase ? "test" : "prerequest",
      requestName: info.request_name,
      requestId: info.request_id,
      iteration: info.iteration,
      iterationCount: info.iteration_count,
    },
    environment: environmentScope,
    globals: globalsScope,
    collectionVariables: collectionScope,
    iterationData: iterationDataScope,
    variables: variablesScope,
    request: makeRequestObject(state.request, info),
    response: response,
    cookies: cookies,
    require: (name) => requireModule(name),
    execution: execution,
    visualizer: visualizer,
    setNextRequest: setNextRequest,
    test: runTest,
    expect: undefined,  // the assertion library's, defined below
    sendRequest: pmSendRequest,
  };

  const postman = {
    setEnvironmentVariable: (name, value) => environmentScope.set(name, value),
    getEnvironmentVariable: (name) => environmentScope.get(name),
    clearEnvironmentVariable: (name) => environmentScope.unset(name),
    clearEnvironmentVariables: () => environmentScope.clear(),
    setGlobalVariable: (name, value) => globalsScope.set(name, value),
    getGlobalVariable: (name) => globalsScope.get(name),
    clearGlobalVariable: (name) => globalsScope.unset(name),
    clearGlobalVariables: () => globalsScope.clear(),
    getResponseHeader: (name) => (response ? response.headers.get(name) : undefined),
    setNextRequest: setNextRequest,
  };

  // Older-style tests: a script assigns a condition to a test's name.
  const olderTests = {};

  global.pm = pm;
  global.postman = postman;
  defineLazyProperty(pm, "expect", () => assertions().expect);
  defineLazyGlobal("expect", () => assertions().expect);
  defineLazyGlobal("assert", () => assertions().assert);
  defineLazyGlobal("_", lodash);
  global.require = pm.require;
  global.atob = (text) => native.convert(String(text), "base64", "utf8");
  global.btoa = (text) => native.convert(String(text), "utf8", "base64");
  global.tests = olderTests;
  global.environment = readNotingView("environment");
  global.globals = vars.globals;
  if (response) {
    defineLazyGlobal("responseBody", responseBody);
    global.responseCode = { code: response.code, name: response.status, detail: response.status };
    global.responseHeaders = response.headers.toObject();
    global.responseTime = response.responseTime;
  }
