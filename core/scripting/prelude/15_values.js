  // Value formatting shared by the console, the assertions and the error record.

  // The type name that assertions and messages use, tested in this order.
  function typeName(value) {
    if (value === null) return "null";
    if (Array.isArray(value)) return "array";
    if (value instanceof Date) return "date";
    if (value instanceof RegExp) return "regexp";
    if (value instanceof Map) return "map";
    if (value instanceof Set) return "set";
    if (value instanceof Error) return "error";
    if (typeof value === "object" && typeof value.then === "function") return "promise";
    return typeof value;
  }

  function functionText(fn) {
    return fn.name ? "[Function " + fn.name + "]" : "[Function]";
  }

  // JSON text of any value: cycles and objects met twice become "[Circular]", maps and sets
  // are written as objects and arrays, and big integers, functions and undefined as texts.
  function safeJson(value, indent) {
    const seen = new Set();
    const text = JSON.stringify(
      value,
      function (_key, v) {
        if (typeof v === "bigint") return String(v) + "n";
        if (typeof v === "function") return functionText(v);
        if (v === undefined) return "undefined";
        if (v !== null && typeof v === "object") {
          if (seen.has(v)) return "[Circular]";
          seen.add(v);
          if (v instanceof Map && typeof v.toJSON !== "function") return Object.fromEntries(v);
          if (v instanceof Set) return Array.from(v);
        }
        return v;
      },
      indent,
    );
    return text === undefined ? String(value) : text;
  }

  function inspectText(value) {
    if (typeof value === "string") return JSON.stringify(value);
    if (value === undefined) return "undefined";
    if (typeof value === "function") return functionText(value);
    if (typeof value === "bigint") return String(value) + "n";
    if (typeof value === "symbol") return value.toString();
    if (value instanceof Error) return value.name + ": " + value.message;
    if (value instanceof RegExp || value instanceof Date) return String(value);
    if (value instanceof Map) return "Map(" + value.size + ") " + safeJson(Object.fromEntries(value));
    if (value instanceof Set) return "Set(" + value.size + ") " + safeJson(Array.from(value));
    if (typeof value === "object") return safeJson(value);
    return String(value);
  }

  // The short inspection of a value: at most `limit` characters (300 by default), then "…".
  function inspect(value, limit) {
    const max = limit ? limit : 300;
    let text;
    try {
      text = inspectText(value);
    } catch (_) {
      text = String(value);
    }
    return text.length > max ? text.slice(0, max) + "\u2026" : text;
  }

  // The error record of a thrown or rejected value: its message, and the line of the user's
  // code where its stack first names the user's file followed by a line number.
  function errorInfo(error) {
    if (error === null || typeof error !== "object") {
      return { message: "Uncaught " + inspect(error), line: null };
    }
    const prefix = error.name ? String(error.name) + ": " : "";
    const message = error.message !== undefined ? String(error.message) : inspect(error);
    let line = null;
    if (typeof error.stack === "string") {
      const stack = error.stack;
      const marker = fileName + ":";
      for (let at = stack.indexOf(marker); at >= 0; at = stack.indexOf(marker, at + 1)) {
        const digits = /^\d+/.exec(stack.slice(at + marker.length));
        if (digits) {
          line = Number(digits[0]);
          break;
        }
      }
    }
    return { message: prefix + message, line: line };
  }
