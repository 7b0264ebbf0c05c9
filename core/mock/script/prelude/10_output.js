  // The input the engine stored as text: the request and a copy of the shared state. It is
  // read once and its global removed.
  const input = JSON.parse(global.__mock_input);
  delete global.__mock_input;

  // What the host reads back after the script: the last decision, the template variables,
  // the state operations in call order and the console lines.
  const out = { decision: null, vars: {}, ops: [], logs: [] };
  Object.defineProperty(global, "__mock_out", { value: out, writable: false, enumerable: false, configurable: false });

  const hasOwn = (object, key) => Object.prototype.hasOwnProperty.call(object, key);

  // A number that JSON text cannot carry (NaN, Infinity) travels as its text.
  const numberForOutput = (n) => (Number.isFinite(n) ? n : String(n));
