  // Console lines: at most 50 a run (later calls are ignored); the host cuts long lines.
  const consoleLineLimit = 50;

  function consoleArgText(value) {
    if (typeof value === "string") return value;
    if (value === undefined) return "undefined";
    let text;
    try {
      text = JSON.stringify(value);
    } catch (e) {
      try {
        return String(value);
      } catch (e2) {
        return "";
      }
    }
    return text === undefined ? "" : text;
  }

  function consoleLine(prefix) {
    return function (...args) {
      if (out.logs.length >= consoleLineLimit) return;
      out.logs.push(prefix + args.map(consoleArgText).join(" "));
    };
  }

  global.console = {
    log: consoleLine(""),
    info: consoleLine(""),
    debug: consoleLine(""),
    warn: consoleLine("warn: "),
    error: consoleLine("error: "),
  };
