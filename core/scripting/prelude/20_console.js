  function show(value) {
    if (typeof value === "string") return value;
    try {
      const json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch (_) {}
    return String(value);
  }

  const consoleObject = {};
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    consoleObject[level] = function (...values) {
      state.console.push({ level: level, message: values.map(show).join(" ") });
    };
  }
  global.console = consoleObject;
