  // The shared state as the run sees it: a working copy that the methods change, each
  // change recorded as an operation for the engine to apply once the run has succeeded.
  const work = input.state !== null && typeof input.state === "object" ? input.state : {};

  // A value written as JSON text and read back; what JSON cannot hold becomes null.
  function copyOf(value) {
    const text = JSON.stringify(value);
    return text === undefined ? null : JSON.parse(text);
  }

  // Stores without going through setters, so that a key such as __proto__ is a plain key.
  function put(key, value) {
    Object.defineProperty(work, key, { value: value, writable: true, enumerable: true, configurable: true });
  }

  global.state = Object.freeze({
    get(key, fallback) {
      const k = String(key);
      return hasOwn(work, k) ? work[k] : fallback;
    },
    has(key) {
      return hasOwn(work, String(key));
    },
    set(key, value) {
      const k = String(key);
      const v = copyOf(value);
      put(k, v);
      // The operation keeps a copy of its own: a later change to the stored value through
      // get() stays in this run.
      out.ops.push({ op: "set", key: k, value: copyOf(v) });
      return v;
    },
    delete(key) {
      const k = String(key);
      const had = hasOwn(work, k);
      delete work[k];
      out.ops.push({ op: "delete", key: k });
      return had;
    },
    inc(key, by) {
      const k = String(key);
      const n = by === undefined ? 1 : Number(by);
      if (!Number.isFinite(n)) throw new TypeError("state.inc(key, by): 'by' must be a number");
      const current = Number(hasOwn(work, k) ? work[k] : undefined);
      const next = (Number.isNaN(current) ? 0 : current) + n;
      put(k, next);
      out.ops.push({ op: "inc", key: k, by: n });
      return next;
    },
    push(key, value) {
      const k = String(key);
      const v = copyOf(value);
      const current = hasOwn(work, k) ? work[k] : undefined;
      const list = Array.isArray(current) ? current : current === undefined || current === null ? [] : [current];
      list.push(v);
      put(k, list);
      out.ops.push({ op: "push", key: k, value: copyOf(v) });
      return list.length;
    },
    all() {
      return copyOf(work);
    },
    clear() {
      for (const k of Object.keys(work)) delete work[k];
      out.ops.push({ op: "clear" });
      return undefined;
    },
  });

  global.vars = out.vars;
