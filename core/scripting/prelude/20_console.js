  // Limits of the console per phase: lines captured, and characters (UTF-16 code units) of
  // one line, so that a chatty script cannot flood the report.
  const consoleLineLimit = 1000;
  const consoleMessageLimit = 10000;

  // The text of one console call: texts unchanged, objects as indented JSON (an object met
  // twice in one call is written once), anything else as its short inspection.
  function consoleText(args) {
    const seen = new Set();
    return args
      .map((value) => {
        if (typeof value === "string") return value;
        if (value !== null && typeof value === "object" && !(value instanceof Error)) return safeJson(value, 2, seen);
        return inspect(value, consoleMessageLimit);
      })
      .join(" ");
  }

  // Captures one console line; beyond the line limit the call is only counted.
  function pushConsole(level, args) {
    if (state.console.length >= consoleLineLimit) {
      state.consoleDropped += 1;
      return;
    }
    let message = consoleText(args);
    if (message.length > consoleMessageLimit) {
      const cut = message.length - consoleMessageLimit;
      message = message.slice(0, consoleMessageLimit) + "\u2026 (" + cut + " more characters)";
    }
    state.console.push({ level: level, message: message });
  }

  // The captured lines as the collect document reports them: a warning follows when lines
  // were dropped.
  function collectedConsole() {
    if (state.consoleDropped === 0) return state.console;
    const warning =
      state.consoleDropped + " more console messages were not shown (limit " + consoleLineLimit + ").";
    return state.console.concat([{ level: "warn", message: warning }]);
  }

  const console = {
    log: (...args) => pushConsole("log", args),
    info: (...args) => pushConsole("info", args),
    warn: (...args) => pushConsole("warn", args),
    error: (...args) => pushConsole("error", args),
    debug: (...args) => pushConsole("debug", args),
    trace: (...args) => pushConsole("debug", args),
    table: (data) => pushConsole("log", [data]),
    assert: (condition, ...args) => {
      if (!condition) pushConsole("error", ["Assertion failed:", ...args]);
    },
    clear: () => {},
  };
  global.console = console;
