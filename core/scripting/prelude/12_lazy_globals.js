  // Values built the first time a script reaches them, so that a phase pays only for the
  // parts of the prelude it uses.

  // A function that builds the value on its first call and gives the same value after.
  function lazyValue(build) {
    let built = false;
    let value;
    return () => {
      if (!built) {
        value = build();
        built = true;
      }
      return value;
    };
  }

  // A global whose value `value()` (a lazyValue) gives. Until a script reads or sets it,
  // the global holds an accessor; from then on an ordinary data property, writable,
  // enumerable and configurable, as an assignment makes one.
  function defineLazyGlobal(name, value) {
    const settle = (v) =>
      Reflect.defineProperty(global, name, { value: v, writable: true, enumerable: true, configurable: true });
    Object.defineProperty(global, name, {
      get() {
        const v = value();
        settle(v);
        return v;
      },
      set(v) {
        settle(v);
      },
      enumerable: true,
      configurable: true,
    });
  }
